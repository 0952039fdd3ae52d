// The layout check starts the game with the app tests' fixture, whose data
// folder and environment helpers live with the online tests.
#include "../online/lobby_test_support.cpp"
