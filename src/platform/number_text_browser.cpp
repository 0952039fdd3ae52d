#include "platform/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace num {

// The page's C library formats the exact binary value and rounds half to even.
std::optional<std::string> fixed_text(double v, int decimals) {
    char buf[400];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    if (n < 0 || n >= static_cast<int>(sizeof buf)) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

// strtod rounds correctly; what it accepts beyond from_chars (blanks, "+",
// hexadecimal) is refused before it reads.
std::optional<std::pair<double, const char*>> read_double(const char* first, const char* last) {
    if (first == last) return std::nullopt;
    const char* p = first + (*first == '-' ? 1 : 0);
    if (p == last || !((*p >= '0' && *p <= '9') || *p == '.' || *p == 'i' || *p == 'I' || *p == 'n' || *p == 'N')) {
        return std::nullopt;
    }
    if (last - p > 1 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        return std::make_pair(first[0] == '-' ? -0.0 : 0.0, p + 1);  // from_chars reads the "0" only
    }
    const std::string text(first, last);
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return std::nullopt;
    if (errno == ERANGE && std::isinf(d)) return std::nullopt;
    return std::make_pair(d, first + (end - text.c_str()));
}

}  // namespace num
