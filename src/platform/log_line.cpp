/*
 * Writes through fixed formats, so a percent sign in the text prints literally, and flushes after
 * each line.
 */
#include "platform/log_line.h"

#include <cstdio>

void log_line(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void log_game_line(const std::string& line) {
    std::printf("[Inkclash] %s\n", line.c_str());
    std::fflush(stdout);
}
