// The relay tests start real server programs the same way the online tests
// do; their helpers are compiled into this program too.
#include "../online/lobby_test_support.cpp"
