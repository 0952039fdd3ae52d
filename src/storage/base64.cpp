/*
 * Converts bytes to base64 text and back, three bytes to four characters at a time. The encoder
 * picks characters from the alphabet by six-bit value, and the decoder uses a reverse table built
 * from that same alphabet at compile time, so the two directions cannot drift apart.
 */
#include "storage/base64.h"

#include <array>

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each alphabet character; -1 for the rest, -2 for the padding sign.
constexpr std::array<int8_t, 256> make_table() {
    // Every entry has to be set to -1 first, because the zero it starts with is the value of 'A'.
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(ALPHABET[i])] = static_cast<int8_t>(i);
    t['='] = -2;
    return t;
}
constexpr std::array<int8_t, 256> TABLE = make_table();

}  // namespace

std::string base64_encode(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    std::string out;
    // Rounds up to whole groups, so 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // The first byte takes the highest bits. "Man" becomes 0x4D616E, which splits into 19, 22,
        // 5 and 46, giving "TWFu".
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    // One byte left over fills two characters, with zeros in the spare bits: "M" gives "TQ==". Two
    // bytes fill three, so "Ma" gives "TWE=".
    if (size - i == 1) {
        uint32_t v = uint32_t(p[i]) << 16;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Empty text, or text made only of skipped characters, yields an empty vector and not an absent
// result.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
    // Keep the alphabet and the padding; skip everything else.
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (TABLE[static_cast<unsigned char>(c)] != -1) clean += c;
    }
    // Counted after the skipping, so line breaks don't upset the groups of four.
    if (clean.size() % 4 != 0) return std::nullopt;

    std::vector<uint8_t> out;
    out.reserve(clean.size() / 4 * 3);
    for (size_t i = 0; i < clean.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            v[k] = TABLE[static_cast<unsigned char>(clean[i + k])];
            if (v[k] == -2) {
                ++pad;
                // Padding adds zero bits; the -2 from the table would corrupt the number put
                // together below.
                v[k] = 0;
            } else if (pad > 0) {
                return std::nullopt;  // a character after padding
            }
        }
        const bool last = i + 4 == clean.size();
        // A group needs at least two real characters to make one byte, so "A===" is refused, as is
        // padding in a group that is not the last.
        if (pad > 2 || (pad > 0 && !last)) return std::nullopt;
        uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        out.push_back(static_cast<uint8_t>(n >> 16));
        // Each padding sign drops one byte from the end: "TQ==" builds 0x4D0000 and yields only
        // 0x4D.
        if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(n));
    }
    return out;
}
