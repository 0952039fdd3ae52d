/*
 * Turns a dotted IPv4 address into base 36 text and back. The four parts are packed into one
 * number, first part highest, and both directions use the same digit table, so its order fixes
 * what a code means. Malformed text is answered with "UNKNOWN" or an empty string.
 */
#include "net/join_code.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr std::string_view DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t MIN_CODE_LENGTH = 6;

bool is_code_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_code_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_code_space(s.back())) s.remove_suffix(1);
    return s;
}

// A whole number as people write it: optional spaces and sign, then digits.
std::optional<long long> parse_part(std::string_view s) {
    s = trimmed(s);
    // from_chars takes a minus sign but not a plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up, so "12a" fails, as does a number too large for long long.
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string ip_to_code(std::string_view address) {
    std::vector<long long> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = address.find('.', start);
        auto part = parse_part(address.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (!part) return "UNKNOWN";
        parts.push_back(*part);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Parts after the fourth must still be numbers but do not enter the value.
    if (parts.size() < 4) return "UNKNOWN";

    // Parts are not limited to 0..255, so the value can pass 32 bits.
    __int128 value = 0;
    for (int i = 0; i < 4; ++i) value += static_cast<__int128>(parts[i]) << (8 * (3 - i));

    std::string code;
    while (value > 0) {
        code.insert(code.begin(), DIGITS[static_cast<std::size_t>(value % 36)]);
        value /= 36;
    }
    if (code.size() < MIN_CODE_LENGTH) code.insert(0, MIN_CODE_LENGTH - code.size(), '0');
    return code;
}

std::string code_to_ip(std::string_view code) {
    code = trimmed(code);
    std::uint32_t value = 0;  // wraps modulo 2^32 on purpose
    for (char c : code) {
        char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::size_t digit = DIGITS.find(u);
        if (digit == std::string_view::npos) return "";
        value = value * 36u + static_cast<std::uint32_t>(digit);
    }
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
           std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}
