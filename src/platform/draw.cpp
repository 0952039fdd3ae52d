#include "platform/draw.h"

#include <SDL2/SDL2_gfxPrimitives.h>

#include <algorithm>
#include <cmath>

#include "platform/surface.h"

namespace {

// SDL2_gfx takes 16-bit coordinates; keep far-away points from wrapping around.
Sint16 c16(double v) {
    return static_cast<Sint16>(std::clamp(std::lround(v), -32000L, 32000L));
}

// Every primitive ends here so the pixels are on the surface when we return.
void flush(SDL_Renderer* r) { SDL_RenderFlush(r); }

// Blends one colour over a clipped rectangle of a 32-bit ARGB surface. SDL's
// own blended fill is several times slower, and the scene fade covers the
// whole screen with it every frame of a transition.
void blend_fill(SDL_Surface* s, int x0, int y0, int x1, int y1, Color c) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, s->w);
    y1 = std::min(y1, s->h);
    if (x0 >= x1 || y0 >= y1) return;
    if (s->format->format != SDL_PIXELFORMAT_ARGB8888) {
        // Any other format: let SDL do it.
        SDL_Renderer* r = surface_renderer(s);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
        SDL_Rect rc{x0, y0, x1 - x0, y1 - y0};
        SDL_RenderFillRect(r, &rc);
        SDL_RenderFlush(r);
        return;
    }
    // Per byte: out = round((src * a + dst * (255 - a)) / 255). The source term
    // repeats every pixel, so whole 4-pixel blocks use one 16-byte pattern,
    // which the compiler turns into vector code.
    const uint16_t a = c.a, ia = static_cast<uint16_t>(255 - c.a);
    uint16_t pattern[16];
    const Uint32 px = SDL_MapRGBA(s->format, c.r, c.g, c.b, 255);
    for (int i = 0; i < 16; ++i) {
        const uint8_t channel = static_cast<uint8_t>(px >> (8 * (i % 4)));
        // The alpha byte of the result is a + da * (1 - a): the source's "colour" there is 255.
        pattern[i] = static_cast<uint16_t>(channel * a + 128);
    }
    auto blend = [&](uint8_t* p, int n) {
        for (int i = 0; i < n; ++i) {
            uint16_t v = static_cast<uint16_t>(pattern[i & 15] + p[i] * ia);
            p[i] = static_cast<uint8_t>((v + (v >> 8)) >> 8);
        }
    };
    for (int y = y0; y < y1; ++y) {
        uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x0 * 4;
        int n = (x1 - x0) * 4;
        int blocks = n / 16;
        for (int b = 0; b < blocks; ++b, p += 16) {
            for (int i = 0; i < 16; ++i) {
                uint16_t v = static_cast<uint16_t>(pattern[i] + p[i] * ia);
                p[i] = static_cast<uint8_t>((v + (v >> 8)) >> 8);
            }
        }
        blend(p, n - blocks * 16);
    }
}

// One horizontal run of pixels [x0, x1] on row y, written or blended.
void span(SDL_Surface* s, int y, int x0, int x1, Color c) {
    if (y < 0 || y >= s->h) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, s->w - 1);
    if (x0 > x1) return;
    if (c.a == 255) {
        SDL_Rect r{x0, y, x1 - x0 + 1, 1};
        SDL_FillRect(s, &r, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
        return;
    }
    blend_fill(s, x0, y, x1 + 1, y + 1, c);
}

// Filled ellipse (or ring when inner radii are positive) by rows, so a ring is
// one solid band without the gaps that stacked one-pixel outlines leave.
void ellipse_band(SDL_Surface* s, Color c, double cx, double cy, double rx, double ry,
                  double irx, double iry) {
    if (rx <= 0 || ry <= 0) return;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    int y0 = static_cast<int>(std::floor(cy - ry));
    int y1 = static_cast<int>(std::ceil(cy + ry));
    for (int y = y0; y <= y1; ++y) {
        double dy = y + 0.5 - cy;
        if (std::fabs(dy) > ry) continue;
        double half = rx * std::sqrt(std::max(0.0, 1.0 - dy * dy / (ry * ry)));
        int left = static_cast<int>(std::lround(cx - half));
        int right = static_cast<int>(std::lround(cx + half)) - 1;
        if (irx > 0 && iry > 0 && std::fabs(dy) < iry) {
            double ihalf = irx * std::sqrt(std::max(0.0, 1.0 - dy * dy / (iry * iry)));
            int ileft = static_cast<int>(std::lround(cx - ihalf));
            int iright = static_cast<int>(std::lround(cx + ihalf)) - 1;
            span(s, y, left, ileft - 1, c);
            span(s, y, iright + 1, right, c);
        } else {
            span(s, y, left, right, c);
        }
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
}

}  // namespace

void draw_line(SDL_Surface* s, Color c, Vec2 a, Vec2 b, int width) {
    if (!s || width < 1) return;
    SDL_Renderer* r = surface_renderer(s);
    if (width == 1) {
        lineRGBA(r, c16(a.x), c16(a.y), c16(b.x), c16(b.y), c.r, c.g, c.b, c.a);
    } else {
        thickLineRGBA(r, c16(a.x), c16(a.y), c16(b.x), c16(b.y),
                      static_cast<Uint8>(std::min(width, 255)), c.r, c.g, c.b, c.a);
    }
    flush(r);
}

void draw_lines(SDL_Surface* s, Color c, const std::vector<Vec2>& points, int width) {
    if (!s || width < 1 || points.size() < 2) return;
    for (size_t i = 1; i < points.size(); ++i) draw_line(s, c, points[i - 1], points[i], width);
    // Round the inner joints so thick strokes do not show notches at the bends.
    if (width > 2 && c.a == 255) {
        for (size_t i = 1; i + 1 < points.size(); ++i) draw_circle(s, c, points[i], (width - 1) / 2.0);
    }
}

void draw_circle(SDL_Surface* s, Color c, Vec2 center, double radius, int width) {
    if (!s || radius < 0.5) return;
    if (width <= 0 || width >= radius) {
        SDL_Renderer* r = surface_renderer(s);
        filledCircleRGBA(r, c16(center.x), c16(center.y), c16(radius), c.r, c.g, c.b, c.a);
        flush(r);
        return;
    }
    ellipse_band(s, c, center.x + 0.5, center.y + 0.5, radius, radius, radius - width, radius - width);
}

void draw_ellipse(SDL_Surface* s, Color c, const Rect& b, int width) {
    if (!s || b.w < 1 || b.h < 1) return;
    double rx = b.w / 2.0, ry = b.h / 2.0;
    double cx = b.x + rx, cy = b.y + ry;
    if (width <= 0 || width >= std::min(rx, ry)) {
        ellipse_band(s, c, cx, cy, rx, ry, 0, 0);
    } else {
        ellipse_band(s, c, cx, cy, rx, ry, rx - width, ry - width);
    }
}

void draw_polygon(SDL_Surface* s, Color c, const std::vector<Vec2>& points, int width) {
    if (!s || points.size() < 2) return;
    if (width > 0 || points.size() < 3) {
        std::vector<Vec2> closed = points;
        closed.push_back(points.front());
        draw_lines(s, c, closed, std::max(width, 1));
        return;
    }
    std::vector<Sint16> xs, ys;
    for (const Vec2& p : points) {
        xs.push_back(c16(p.x));
        ys.push_back(c16(p.y));
    }
    SDL_Renderer* r = surface_renderer(s);
    filledPolygonRGBA(r, xs.data(), ys.data(), static_cast<int>(points.size()), c.r, c.g, c.b, c.a);
    flush(r);
}

void draw_rect(SDL_Surface* s, Color c, const Rect& rc, int width, int radius) {
    if (!s || rc.w < 1 || rc.h < 1) return;
    radius = std::min(radius, std::min(rc.w, rc.h) / 2);
    SDL_Renderer* r = surface_renderer(s);
    Sint16 x1 = c16(rc.x), y1 = c16(rc.y), x2 = c16(rc.right() - 1), y2 = c16(rc.bottom() - 1);
    if (width <= 0 && radius <= 0 && c.a < 255) {
        blend_fill(s, rc.x, rc.y, rc.right(), rc.bottom(), c);
        return;
    }
    if (width <= 0) {
        if (radius > 0) {
            roundedBoxRGBA(r, x1, y1, x2, y2, static_cast<Sint16>(radius), c.r, c.g, c.b, c.a);
        } else {
            boxRGBA(r, x1, y1, x2, y2, c.r, c.g, c.b, c.a);
        }
    } else {
        // Nested outlines, each one pixel in, make an outline `width` thick.
        for (int i = 0; i < width && x1 + i <= x2 - i && y1 + i <= y2 - i; ++i) {
            int rad = std::max(0, radius - i);
            if (rad > 0) {
                roundedRectangleRGBA(r, x1 + i, y1 + i, x2 - i, y2 - i, static_cast<Sint16>(rad), c.r, c.g, c.b, c.a);
            } else {
                rectangleRGBA(r, x1 + i, y1 + i, x2 - i, y2 - i, c.r, c.g, c.b, c.a);
            }
        }
    }
    flush(r);
}
