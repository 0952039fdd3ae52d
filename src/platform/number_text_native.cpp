/*
 * Converts with the standard library's locale-independent functions and turns any error code into
 * an absent result.
 */
#include "platform/number_text.h"

#include <charconv>

namespace num {

std::optional<std::string> fixed_text(double v, int decimals) {
    char buf[400];
    // The largest doubles have 309 integer digits, so with sign and point 89 decimals still fit;
    // more gives an absent result.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (ec != std::errc{}) return std::nullopt;
    return std::string(buf, end);
}

std::optional<std::pair<double, const char*>> read_double(const char* first, const char* last) {
    double d = 0;
    auto [end, ec] = std::from_chars(first, last, d);
    if (ec != std::errc{}) return std::nullopt;
    return std::make_pair(d, end);
}

}  // namespace num
