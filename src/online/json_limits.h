// A cheap pre-check for JSON text from outside: it refuses nesting deeper than
// the game ever writes before a parser builds (and later tears down) a
// structure thousands of levels deep. Shared by the game and the lobby server.
#pragma once

#include <string_view>

// True when no array or object in `text` is nested deeper than `max_depth`.
// Brackets inside strings are ignored; the text need not be valid JSON.
inline bool json_nesting_within(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char ch : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (ch == '\\') {
                escaped = true;
            } else if (ch == '"') {
                in_string = false;
            }
            continue;
        }
        if (ch == '"') {
            in_string = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > max_depth) return false;
        } else if (ch == ']' || ch == '}') {
            --depth;
        }
    }
    return true;
}
