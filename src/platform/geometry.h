// Small value types used everywhere: colours, integer rectangles and points.
#pragma once

#include <cstdint>

// An RGB colour with an alpha channel (255 = opaque).
struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;

    constexpr Color() = default;
    constexpr Color(int r_, int g_, int b_, int a_ = 255)
        : r(static_cast<uint8_t>(r_)), g(static_cast<uint8_t>(g_)),
          b(static_cast<uint8_t>(b_)), a(static_cast<uint8_t>(a_)) {}

    constexpr Color with_alpha(int alpha) const { return Color(r, g, b, alpha); }
    constexpr bool operator==(const Color&) const = default;
};

// A point with floating-point coordinates (entity centres, polyline points).
struct Vec2 {
    double x = 0.0, y = 0.0;
    constexpr bool operator==(const Vec2&) const = default;
};

// A point on the pixel grid (mouse position, text anchor).
struct Point {
    int x = 0, y = 0;
    constexpr bool operator==(const Point&) const = default;
};

// An integer rectangle. It contains a point when left <= x < right and top <= y < bottom.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;

    constexpr int left() const { return x; }
    constexpr int top() const { return y; }
    constexpr int right() const { return x + w; }
    constexpr int bottom() const { return y + h; }
    constexpr int centerx() const { return x + w / 2; }
    constexpr int centery() const { return y + h / 2; }

    constexpr bool contains(double px, double py) const {
        return px >= x && px < x + w && py >= y && py < y + h;
    }
    constexpr bool contains(Point p) const { return contains(p.x, p.y); }

    // Overlap test for collision boxes; touching edges do not overlap.
    constexpr bool intersects(const Rect& o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }

    // The same centre, grown by d on every side (shrunk for negative d).
    constexpr Rect inflated(int d) const { return Rect{x - d, y - d, w + 2 * d, h + 2 * d}; }
    constexpr Rect moved(int dx, int dy) const { return Rect{x + dx, y + dy, w, h}; }

    constexpr bool operator==(const Rect&) const = default;
};
