// Where the program's standard output goes. A Windows GUI program has no
// console, so there it is sent to a log file; elsewhere it stays as it is.
// One implementation per platform (output_log_posix.cpp, output_log_windows.cpp).
#pragma once

#include <string>

// Sends standard output and standard error to the log file `file_name` where
// the platform needs one; returns the file's path, or "" when output is unchanged.
std::string route_output_to_log(const char* file_name = "inkclash.log");
