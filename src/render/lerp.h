// Linear interpolation of numbers and colours; t is clamped from above only.
#pragma once

#include <algorithm>

#include "platform/geometry.h"

// Lives in a namespace because the C library's math header already puts a
// std::lerp (which does not clamp t) into the global namespace.
namespace ui {
inline double lerp(double a, double b, double t) { return a + (b - a) * std::min(1.0, t); }
}  // namespace ui

// Channel-wise lerp, each channel truncated toward zero; the alpha of the inputs is ignored.
inline Color lerp_color(Color a, Color b, double t) {
    return Color(static_cast<int>(ui::lerp(a.r, b.r, t)), static_cast<int>(ui::lerp(a.g, b.g, t)),
                 static_cast<int>(ui::lerp(a.b, b.b, t)));
}
