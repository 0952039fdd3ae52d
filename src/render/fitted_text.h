// Text made to fit a width, for texts the game does not write itself (key
// names, a gamepad's name) and lines that must stay inside their panel.
#pragma once

#include <string>
#include <vector>

#include "platform/fonts.h"

struct FittedText {
    std::string text;
    TextStyle style;
};

// `text` in `style`, its size lowered step by step down to `min_size` until
// it is at most `max_w` wide; if it is still too wide, cut at the end with
// "..." (fit_text).
FittedText shrink_to_fit(const std::string& text, TextStyle style, int max_w, int min_size = 10);

// `text` broken into lines of at most `max_w` pixels at the blanks; a word
// wider than a line is cut to fit with "..." (fit_text).
std::vector<std::string> wrap_text(const std::string& text, const TextStyle& style, int max_w);
