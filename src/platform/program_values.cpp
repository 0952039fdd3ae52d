/*
 * Derives the logical screen from a page's shape and applies a size to the shared screen values.
 * The two steps are separate: computing a size changes nothing until it is passed to the setter.
 */
#include "platform/program_values.h"

#include <algorithm>
#include <cmath>

void set_screen_size(int w, int h) {
    SCREEN_W = w;
    SCREEN_H = h;
    // 1280 x 720 with margin 40 gives an arena of 1200 x 640 at (40, 40).
    ARENA_RECT = Rect{ARENA_MARGIN, ARENA_MARGIN, w - 2 * ARENA_MARGIN, h - 2 * ARENA_MARGIN};
}

namespace {
// Round to the nearest whole number, a half going to the even neighbour.
double round_half_even(double v) {
    double f = std::floor(v);
    double diff = v - f;
    if (diff > 0.5) return f + 1;
    if (diff < 0.5) return f;
    // Exactly half: 2.5 gives 2 and 3.5 gives 4.
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1;
}
}  // namespace

std::pair<int, int> logical_screen_size(std::optional<std::pair<double, double>> page_size) {
    std::pair<int, int> base{BASE_SCREEN_W, BASE_SCREEN_H};
    if (!page_size) return base;
    auto [w, h] = *page_size;
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return base;
    // A page of 844 x 390 gives 1558.15, so 1558.
    double width = round_half_even(static_cast<double>(BASE_SCREEN_H) * w / h);
    // Clamping before the cast keeps extreme page shapes within int range.
    width = std::clamp(width, 960.0, 2560.0);
    return {static_cast<int>(width), BASE_SCREEN_H};
}
