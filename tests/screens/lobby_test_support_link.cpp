// The leaderboard tests fetch the global list from a loopback server with the
// same helpers the online tests use; they are compiled into this program too.
#include "../online/lobby_test_support.cpp"
