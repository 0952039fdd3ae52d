/*
 * Walks UTF-8 text one character at a time and decides which characters a name or label may show.
 * The loops that count, cut or filter advance by sequence_length, which returns at least 1, so
 * they also end on malformed input. It looks only at lead and continuation bytes; decode is
 * stricter, and is_printable, on which the name rules rest, goes through decode.
 */
#include "platform/screen_text.h"

#include <cstdint>

namespace screen_text {

namespace {

// The byte length of the UTF-8 sequence starting at text[i], or 1 for a byte
// that does not start a valid sequence.
size_t sequence_length(std::string_view text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t n = 1;
    // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so they count
    // as single bytes, as does a stray continuation byte.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
    } else {
        return 1;
    }
    // A sequence cut off by the end of the text is not whole; this check also keeps the loop below
    // inside the text.
    if (i + n > text.size()) return 1;
    for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    }
    return n;
}

// The code point of one valid character, or -1.
long decode(std::string_view ch) {
    if (ch.empty()) return -1;
    const auto b0 = static_cast<unsigned char>(ch[0]);
    if (ch.size() == 1) return b0 < 0x80 ? b0 : -1;
    if (sequence_length(ch, 0) != ch.size()) return -1;
    // The lead byte gives its low bits and each further byte six more: E2 82 AC starts as 2,
    // becomes 0x82, then 0x20AC.
    long cp = ch.size() == 2 ? (b0 & 0x1F) : ch.size() == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t k = 1; k < ch.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
    // Overlong forms and surrogates are not characters.
    const long min_for_len = ch.size() == 2 ? 0x80 : ch.size() == 3 ? 0x800 : 0x10000;
    // For example, E0 80 AF decodes to 0x2F, below the three-byte minimum of 0x800, and is
    // refused.
    if (cp < min_for_len || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return -1;
    return cp;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = sequence_length(text, i);
        out.emplace_back(text.substr(i, n));
        i += n;
    }
    return out;
}

int length(std::string_view text) {
    int count = 0;
    for (size_t i = 0; i < text.size(); i += sequence_length(text, i)) ++count;
    return count;
}

std::string drop_last(std::string_view text) {
    size_t last = 0;
    for (size_t i = 0; i < text.size(); i += sequence_length(text, i)) last = i;
    return std::string(text.substr(0, text.empty() ? 0 : last));
}

// Working on bytes cannot split a character, since every byte of a multi-byte UTF-8 sequence is
// 0x80 or above.
std::string trim(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && is_space(text[a])) ++a;
    while (b > a && is_space(text[b - 1])) --b;
    return std::string(text.substr(a, b - a));
}

bool is_printable(std::string_view character) {
    const long cp = decode(character);
    if (cp < 0) return false;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0)) return false;  // C0, DEL, C1, no-break space
    if (cp == 0xAD || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200F)) return false;  // soft hyphen, spaces, marks
    if (cp >= 0x2028 && cp <= 0x202F) return false;  // separators, embedding marks, narrow space
    if (cp >= 0x205F && cp <= 0x206F) return false;
    if (cp == 0x3000 || cp == 0xFEFF) return false;
    if ((cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) return false;  // private use
    // Matches the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE.
    if ((cp & 0xFFFE) == 0xFFFE) return false;                            // non-characters
    return true;
}

bool is_valid_name(std::string_view text, int max_chars) {
    if (text.empty()) return false;
    int count = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = sequence_length(text, i);
        // Counting comes first, so with a limit of 20 the 21st character ends the check without
        // being decoded.
        if (++count > max_chars || !is_printable(text.substr(i, n))) return false;
        i += n;
    }
    return true;
}

std::string printable_prefix(std::string_view text, int max_chars) {
    std::string out;
    int count = 0;
    for (size_t i = 0; i < text.size() && count < max_chars;) {
        const size_t n = sequence_length(text, i);
        const std::string_view ch = text.substr(i, n);
        // Characters left out do not use up the limit: with max_chars 3, "a\nbcd" gives "abc".
        if (is_printable(ch) || ch == " ") {
            out.append(ch);
            ++count;
        }
        i += n;
    }
    return out;
}

std::vector<std::string> split_spaces(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t sp = text.find(' ', start);
        if (sp == std::string_view::npos) {
            // The rest after the last space is added even when empty, so "" gives one empty word.
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, sp - start));
        start = sp + 1;
    }
}

}  // namespace screen_text
