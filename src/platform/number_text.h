// Doubles to and from decimal text, exactly: the standard to_chars/from_chars
// where the library has them for doubles, the C library's exact formatting and
// correctly rounded reading where it does not (the browser build's).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace num {

// The exact binary value of `v` written with `decimals` digits after the
// point, the last one rounded half to even; absent when it cannot be written.
std::optional<std::string> fixed_text(double v, int decimals);

// Reads a double from [first, last) the way std::from_chars does (no leading
// blanks or "+"): the nearest double and the end of what was read, or absent
// when no number starts at `first`. A value too large for a double is absent.
std::optional<std::pair<double, const char*>> read_double(const char* first, const char* last);

}  // namespace num
