// The console tests start the real lobby server the same way the online tests do;
// their helpers are compiled into this program too.
#include "../online/lobby_test_support.cpp"
