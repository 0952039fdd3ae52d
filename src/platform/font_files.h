// Where the font file of a family name lives: fontconfig's choice on the
// desktop, the fonts packed into the page in the browser build.
#pragma once

#include <string>

// The file for `name` at the wanted weight and slant, falling back to
// Liberation Sans; "" when no font file is found. `got_bold` and `got_italic`
// (when given) say whether the file itself is bold or italic, so the rest can
// be synthesised.
std::string find_font_file(const std::string& name, bool bold, bool italic, bool* got_bold, bool* got_italic);
