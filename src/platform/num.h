// Small numeric rules the combat code shares: Python-style floor division,
// truncation that never overflows, and angles.
#pragma once

#include <cmath>
#include <limits>

namespace num {

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double TAU = 2.0 * PI;

// Integer division rounding toward minus infinity (b != 0).
constexpr int floor_div(int a, int b) {
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Remainder with the sign of the divisor, matching floor_div.
constexpr int floor_mod(int a, int b) { return a - floor_div(a, b) * b; }

// Truncation toward zero, clamped into the int range (NaN gives 0). Positions
// can come from another machine, and a plain cast of an out-of-range double
// is undefined behaviour.
inline int trunc_int(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int>::max());
    if (v <= lo) return std::numeric_limits<int>::min();
    if (v >= hi) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// Floor, clamped into the int range like trunc_int.
inline int floor_int(double v) { return trunc_int(std::floor(v)); }

}  // namespace num
