// A line of the game's output, flushed at once so a crash loses nothing.
#pragma once

#include <string>

// Prints `line` as it stands.
void log_line(const std::string& line);

// Prints "[Inkclash] " followed by `line`.
void log_game_line(const std::string& line);
