// Small text rules the screens share: counting and trimming characters of
// UTF-8 text the way players see them, and which typed characters a name may hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace screen_text {

// The characters (code points) of UTF-8 text, each as its own byte string.
// An invalid byte counts as one character of its own.
std::vector<std::string> characters(std::string_view text);
// How many characters the text holds.
int length(std::string_view text);
// The text without its last character ("" stays "").
std::string drop_last(std::string_view text);
// The text without leading and trailing white space.
std::string trim(std::string_view text);
// Whether a typed character can go into a name: a whole UTF-8 character that is
// neither a control character, nor a line or paragraph separator, nor an
// invisible formatting mark, nor a space other than the plain one.
bool is_printable(std::string_view character);
// The most characters a player's name holds (typed here or received from another player).
inline constexpr int NAME_MAX_CHARS = 20;
// Whether text is a name as a player could type one: 1 to `max_chars`
// characters of well-formed UTF-8, each of them is_printable. Reads no further
// than one character past the limit, however long the text is.
bool is_valid_name(std::string_view text, int max_chars = NAME_MAX_CHARS);
// The text's first `max_chars` characters, with each byte that is not part of
// a well-formed character and each character that is not is_printable left out
// (for showing text that came from elsewhere). Reads no further than it keeps.
std::string printable_prefix(std::string_view text, int max_chars);
// The text split at every single space (two spaces in a row give an empty word).
std::vector<std::string> split_spaces(std::string_view text);

}  // namespace screen_text
