// Finding the font file for a family name with a weight and slant: through
// fontconfig on Linux, in the Windows fonts folder and beside the program on
// Windows, among the fonts packed into the page in the browser build. One
// implementation per platform (font_files_posix.cpp, font_files_windows.cpp,
// font_files_browser.cpp).
#pragma once

#include <string>

// The file for `family`, or for the stand-in (Liberation Sans) when the family
// is missing; "" when neither is found. `got_bold` / `got_italic` (when given)
// say whether the file itself is bold / italic, so the caller can synthesise
// what it lacks.
std::string find_font_file(const std::string& family, bool bold, bool italic, bool* got_bold, bool* got_italic);

// The file of the font that draws the characters the game's font lacks (DejaVu
// Sans: check marks, arrows and other symbols), bold or regular; "" when it is
// not there. `got_bold` (when given) says whether the file itself is bold.
std::string find_fallback_font_file(bool bold, bool* got_bold);
