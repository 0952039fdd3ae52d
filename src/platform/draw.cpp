#include "platform/draw.h"

#include <SDL2/SDL2_gfxPrimitives.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "platform/layout_recorder.h"
#include "platform/surface.h"

namespace {

// SDL2_gfx takes 16-bit coordinates; keep far-away points from wrapping around.
Sint16 c16(double v) { return static_cast<Sint16>(std::clamp(std::lround(v), -32000L, 32000L)); }

// Every primitive ends here so the pixels are on the surface when we return.
void flush(SDL_Renderer* r) { SDL_RenderFlush(r); }

// A translucent shape is drawn opaque onto a scratch layer covering `box`, then
// laid over the surface at the colour's opacity. That blends the shape once as
// a whole (overlapping strokes do not darken) and keeps the colour right over
// transparent pixels. `draw` gets the layer, the opaque colour and the offset
// to add to every coordinate.
template <class Draw>
void translucent(SDL_Surface* s, Color c, Rect box, Draw draw) {
    if (c.a == 0) return;
    const int x0 = std::max(box.x, 0), y0 = std::max(box.y, 0);
    const int x1 = std::min(box.right(), s->w), y1 = std::min(box.bottom(), s->h);
    if (x0 >= x1 || y0 >= y1) return;
    SurfacePtr layer = make_surface(x1 - x0, y1 - y0);
    if (!layer) return;
    draw(layer.get(), Color(c.r, c.g, c.b, 255), -x0, -y0);
    blit(s, layer.get(), x0, y0, c.a);
}

Rect bounds_of(const std::vector<Vec2>& pts, double pad) {
    double minx = pts[0].x, maxx = pts[0].x, miny = pts[0].y, maxy = pts[0].y;
    for (const Vec2& p : pts) {
        minx = std::min(minx, p.x);
        maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y);
        maxy = std::max(maxy, p.y);
    }
    auto lo = [](double v) { return static_cast<int>(std::floor(std::max(v, -1e6))); };
    auto hi = [](double v) { return static_cast<int>(std::ceil(std::min(v, 1e6))); };
    int x = lo(minx - pad), y = lo(miny - pad);
    return Rect{x, y, hi(maxx + pad) - x + 1, hi(maxy + pad) - y + 1};
}

std::vector<Vec2> shifted(const std::vector<Vec2>& pts, double dx, double dy) {
    std::vector<Vec2> out;
    out.reserve(pts.size());
    for (const Vec2& p : pts) out.push_back(Vec2{p.x + dx, p.y + dy});
    return out;
}

// One opaque horizontal run of pixels [x0, x1] on row y.
void span(SDL_Surface* s, int y, int x0, int x1, Color c) {
    if (y < 0 || y >= s->h) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, s->w - 1);
    if (x0 > x1) return;
    SDL_Rect r{x0, y, x1 - x0 + 1, 1};
    fill_area(s, &r, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
}

// Opaque filled ellipse (or ring when the inner radii are positive) by rows,
// so a ring is one solid band without the gaps that stacked outlines leave.
void ellipse_band(SDL_Surface* s, Color c, double cx, double cy, double rx, double ry, double irx, double iry) {
    if (rx <= 0 || ry <= 0) return;
    const int y0 = static_cast<int>(std::floor(cy - ry));
    const int y1 = static_cast<int>(std::ceil(cy + ry));
    for (int y = y0; y <= y1; ++y) {
        const double dy = y + 0.5 - cy;
        if (std::fabs(dy) > ry) continue;
        const double half = rx * std::sqrt(std::max(0.0, 1.0 - dy * dy / (ry * ry)));
        const int left = static_cast<int>(std::lround(cx - half));
        const int right = static_cast<int>(std::lround(cx + half)) - 1;
        if (irx > 0 && iry > 0 && std::fabs(dy) < iry) {
            const double ihalf = irx * std::sqrt(std::max(0.0, 1.0 - dy * dy / (iry * iry)));
            span(s, y, left, static_cast<int>(std::lround(cx - ihalf)) - 1, c);
            span(s, y, static_cast<int>(std::lround(cx + ihalf)), right, c);
        } else {
            span(s, y, left, right, c);
        }
    }
}

// A translucent solid rectangle straight onto the surface. When everything
// under it is opaque (the usual case: the scene fade, veils over the screen)
// a per-byte mix does it, which the compiler turns into vector code; SDL's own
// blended fill is several times slower for a full-screen fade.
void blend_fill(SDL_Surface* s, Rect r, Color c) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.right(), s->w), y1 = std::min(r.bottom(), s->h);
    if (x0 >= x1 || y0 >= y1) return;
    bool opaque_below = s->format->format == SDL_PIXELFORMAT_ARGB8888;
    for (int y = y0; y < y1 && opaque_below; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
        // In blocks of a fixed length, which the compiler turns into vector code.
        uint32_t all = 0xFF000000u;
        int x = x0;
        for (; x + 16 <= x1; x += 16) {
            uint32_t block = 0xFF000000u;
            for (int i = 0; i < 16; ++i) block &= row[x + i];
            all &= block;
        }
        for (; x < x1; ++x) all &= row[x];
        opaque_below = all == 0xFF000000u;
    }
    if (!opaque_below) {
        translucent(s, c, Rect{x0, y0, x1 - x0, y1 - y0}, [](SDL_Surface* l, Color oc, int, int) { fill(l, oc); });
        return;
    }
    const uint16_t ia = static_cast<uint16_t>(255 - c.a);
    const Uint32 px = SDL_MapRGBA(s->format, c.r, c.g, c.b, 255);
    uint16_t pattern[16];
    for (int i = 0; i < 16; ++i) pattern[i] = static_cast<uint16_t>(static_cast<uint8_t>(px >> (8 * (i % 4))) * c.a + 128);
    for (int y = y0; y < y1; ++y) {
        uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x0 * 4;
        const int n = (x1 - x0) * 4;
        const int blocks = n / 16;
        for (int b = 0; b < blocks; ++b, p += 16) {
            for (int i = 0; i < 16; ++i) {
                const uint16_t v = static_cast<uint16_t>(pattern[i] + p[i] * ia);
                p[i] = static_cast<uint8_t>((v + (v >> 8)) >> 8);
            }
        }
        for (int i = 0; i < n - blocks * 16; ++i) {
            const uint16_t v = static_cast<uint16_t>(pattern[i] + p[i] * ia);
            p[i] = static_cast<uint8_t>((v + (v >> 8)) >> 8);
        }
    }
}

std::atomic<bool>& drawing_caches_switch() {
    static std::atomic<bool> on{true};
    return on;
}

// ---- Kept shapes ----
// SDL2_gfx fills a circle or a rounded box with the same pixels wherever it
// stands (whole-pixel corners, opaque colour), so each shape is drawn once
// onto a scratch layer, kept as runs of pixels per row and afterwards filled
// in directly: the same pixels without the drawing layer's per-pixel calls.

// One row's run of pixels [x0, x1], relative to the shape's anchor.
struct ShapeRun {
    int dy, x0, x1;
};

// Shapes by kind and size: (0, radius) a filled circle anchored at its centre;
// (1, w, h, radius) a filled rounded box and (2, w, h, radius, width) a
// rounded outline, both anchored at their top-left corner.
using ShapeKey = std::tuple<int, int, int, int, int>;

constexpr size_t KEPT_SHAPES_MAX = 2048;
constexpr int KEPT_SHAPE_MAX_SIDE = 4096;
constexpr long KEPT_SHAPE_MAX_AREA = 2048L * 1200L;  // the scratch layer a shape is drawn on once
constexpr int KEPT_SHAPE_MAX_REACH = 16000;  // coordinates kept far from SDL2_gfx's 16-bit limit

// The shapes of this thread (the frame loop draws on one; a helper thread drawing
// pictures of its own keeps its own).
std::map<ShapeKey, std::vector<ShapeRun>>& kept_shapes() {
    thread_local std::map<ShapeKey, std::vector<ShapeRun>> shapes;
    return shapes;
}

// The runs of a shape `w` x `h` drawn by `draw(renderer, ax, ay)` with its
// anchor at (ax, ay) on a layer of that size plus a margin of one pixel.
template <class Draw>
const std::vector<ShapeRun>& shape_runs(const ShapeKey& key, int w, int h, int ax, int ay, Draw draw) {
    auto& shapes = kept_shapes();
    auto it = shapes.find(key);
    if (it != shapes.end()) return it->second;
    if (shapes.size() >= KEPT_SHAPES_MAX) shapes.clear();
    std::vector<ShapeRun> runs;
    SurfacePtr layer = make_surface(w + 2, h + 2);
    if (layer) {
        SDL_Renderer* r = surface_renderer(layer.get());
        draw(r, ax + 1, ay + 1);
        flush(r);
        for (int y = 0; y < layer->h; ++y) {
            const uint32_t* row = pixel_row(layer.get(), y);
            for (int x = 0; x < layer->w;) {
                if ((row[x] >> 24) == 0) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < layer->w && (row[x] >> 24) != 0) ++x;
                runs.push_back(ShapeRun{y - (ay + 1), start - (ax + 1), x - 1 - (ax + 1)});
            }
        }
    }
    return shapes.emplace(key, std::move(runs)).first->second;
}

// A filled rounded box (width 0) or nested outlines, each one pixel in, making
// an outline `width` thick; a radius of 0 gives square corners.
void rounded_box_shape(SDL_Renderer* r, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Sint16 radius, int width, Color c) {
    if (width <= 0) {
        if (radius > 0) {
            roundedBoxRGBA(r, x1, y1, x2, y2, radius, c.r, c.g, c.b, c.a);
        } else {
            boxRGBA(r, x1, y1, x2, y2, c.r, c.g, c.b, c.a);
        }
        return;
    }
    for (int i = 0; i < width && x1 + i <= x2 - i && y1 + i <= y2 - i; ++i) {
        const int rad = std::max(0, radius - i);
        if (rad > 0) {
            roundedRectangleRGBA(r, x1 + i, y1 + i, x2 - i, y2 - i, static_cast<Sint16>(rad), c.r, c.g, c.b, c.a);
        } else {
            rectangleRGBA(r, x1 + i, y1 + i, x2 - i, y2 - i, c.r, c.g, c.b, c.a);
        }
    }
}

// Fills the runs with their anchor at (ax, ay), clipped to the surface as the
// drawing layer clips.
void stamp(SDL_Surface* s, const std::vector<ShapeRun>& runs, int ax, int ay, Color c) {
    const uint32_t px = SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a);
    for (const ShapeRun& run : runs) {
        const int y = ay + run.dy;
        if (y < 0 || y >= s->h) continue;
        const int x0 = std::max(ax + run.x0, 0), x1 = std::min(ax + run.x1, s->w - 1);
        if (x0 > x1) continue;
        if (x1 - x0 >= 64) {
            // SDL's fill writes long rows several pixels a step.
            SDL_Rect row{x0, y, x1 - x0 + 1, 1};
            fill_area(s, &row, px);
        } else {
            std::fill_n(pixel_row(s, y) + x0, x1 - x0 + 1, px);
        }
    }
}

// Whether an opaque shape at these coordinates and of this size can be stamped.
bool can_stamp(const SDL_Surface* s, long x, long y, long w, long h) {
    return drawing_caches_switch().load(std::memory_order_relaxed) && s->format->BytesPerPixel == 4 &&
           std::labs(x) <= KEPT_SHAPE_MAX_REACH && std::labs(y) <= KEPT_SHAPE_MAX_REACH && w > 0 && h > 0 &&
           w <= KEPT_SHAPE_MAX_SIDE && h <= KEPT_SHAPE_MAX_SIDE && w * h <= KEPT_SHAPE_MAX_AREA;
}

// SDL2_gfx's filledPolygonRGBA of an opaque colour, row by row straight into
// the pixels instead of one drawing-layer line per row: the same rows, the
// same crossings in the same fixed point, and the same spans (each of its
// lines covers both ends and what lies between, clipped to the surface).
// Only with the fast paths on (tests compare with SDL2_gfx's own), on a
// 32-bit surface without a clip rectangle of its own and for points near
// enough that its arithmetic cannot overflow; false leaves it to SDL2_gfx.
bool fill_polygon_rows(SDL_Surface* s, const Sint16* vx, const Sint16* vy, int n, Color c) {
    if (n < 3 || !drawing_caches_switch().load(std::memory_order_relaxed) || s->format->BytesPerPixel != 4) return false;
    const SDL_Rect& clip = s->clip_rect;
    if (clip.x != 0 || clip.y != 0 || clip.w != s->w || clip.h != s->h) return false;
    int miny = vy[0], maxy = vy[0];
    for (int i = 0; i < n; ++i) {
        if (std::abs(vx[i]) > 8192 || std::abs(vy[i]) > 8192) return false;
        if (i == 0) continue;
        if (vy[i] < miny) {
            miny = vy[i];
        } else if (vy[i] > maxy) {
            maxy = vy[i];
        }
    }
    const Uint32 px = SDL_MapRGBA(s->format, c.r, c.g, c.b, 255);
    // The crossings of one row: on the stack for the small shapes drawn every
    // frame (a thick line has four corners), on the heap only for big ones.
    int local[16];
    std::vector<int> heap;
    int* ints = local;
    if (n > 16) {
        heap.resize(static_cast<size_t>(n));
        ints = heap.data();
    }
    for (int y = std::max(miny, 0); y <= std::min(maxy, s->h - 1); ++y) {
        int count = 0;
        for (int i = 0; i < n; ++i) {
            const int ind1 = i == 0 ? n - 1 : i - 1, ind2 = i;
            int y1 = vy[ind1], y2 = vy[ind2], x1, x2;
            if (y1 < y2) {
                x1 = vx[ind1];
                x2 = vx[ind2];
            } else if (y1 > y2) {
                y2 = vy[ind1];
                y1 = vy[ind2];
                x2 = vx[ind1];
                x1 = vx[ind2];
            } else {
                continue;
            }
            if ((y >= y1 && y < y2) || (y == maxy && y > y1 && y <= y2)) {
                ints[count++] = ((65536 * (y - y1)) / (y2 - y1)) * (x2 - x1) + (65536 * x1);
            }
        }
        std::sort(ints, ints + count);
        uint32_t* row = pixel_row(s, y);
        for (int i = 0; i + 1 < count; i += 2) {
            int xa = ints[i] + 1;
            xa = (xa >> 16) + ((xa & 32768) >> 15);
            int xb = ints[i + 1] - 1;
            xb = (xb >> 16) + ((xb & 32768) >> 15);
            const int lo = std::max(std::min(xa, xb), 0), hi = std::min(std::max(xa, xb), s->w - 1);
            if (lo <= hi) std::fill(row + lo, row + hi + 1, px);
        }
    }
    return true;
}

// SDL2_gfx's thickLineRGBA (width 2 and more, two different ends) with its
// polygon filled by fill_polygon_rows; false leaves it to SDL2_gfx.
bool thick_line_rows(SDL_Surface* s, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, int width, Color c) {
    if (width < 2 || width > 255 || (x1 == x2 && y1 == y2)) return false;
    const double dx = static_cast<double>(x2 - x1), dy = static_cast<double>(y2 - y1);
    const double l = SDL_sqrt(dx * dx + dy * dy);
    const double ang = SDL_atan2(dx, dy);
    const double adj = 0.1 + 0.9 * SDL_fabs(SDL_cos(2.0 * ang));
    const double wl2 = (static_cast<double>(width) - adj) / (2.0 * l);
    const double nx = dx * wl2, ny = dy * wl2;
    const double dx1 = x1, dy1 = y1, dx2 = x2, dy2 = y2;
    const Sint16 px[4] = {static_cast<Sint16>(dx1 + ny), static_cast<Sint16>(dx1 - ny), static_cast<Sint16>(dx2 - ny),
                          static_cast<Sint16>(dx2 + ny)};
    const Sint16 py[4] = {static_cast<Sint16>(dy1 - nx), static_cast<Sint16>(dy1 + nx), static_cast<Sint16>(dy2 + nx),
                          static_cast<Sint16>(dy2 - nx)};
    return fill_polygon_rows(s, px, py, 4, c);
}

}  // namespace

void set_drawing_caches_enabled(bool on) { drawing_caches_switch().store(on); }
bool drawing_caches_enabled() { return drawing_caches_switch().load(std::memory_order_relaxed); }

void draw_line(SDL_Surface* s, Color c, Vec2 a, Vec2 b, int width) {
    if (!s || width < 1) return;
    if (c.a < 255) {
        translucent(s, c, bounds_of({a, b}, width), [&](SDL_Surface* l, Color oc, int dx, int dy) {
            draw_line(l, oc, Vec2{a.x + dx, a.y + dy}, Vec2{b.x + dx, b.y + dy}, width);
        });
        return;
    }
    if (width > 1 && thick_line_rows(s, c16(a.x), c16(a.y), c16(b.x), c16(b.y), width, c)) return;
    SDL_Renderer* r = surface_renderer(s);
    if (width == 1) {
        lineRGBA(r, c16(a.x), c16(a.y), c16(b.x), c16(b.y), c.r, c.g, c.b, c.a);
    } else {
        thickLineRGBA(r, c16(a.x), c16(a.y), c16(b.x), c16(b.y), static_cast<Uint8>(std::min(width, 255)), c.r, c.g,
                      c.b, c.a);
    }
    flush(r);
}

void draw_lines(SDL_Surface* s, Color c, const std::vector<Vec2>& points, int width) {
    if (!s || width < 1 || points.size() < 2) return;
    if (c.a < 255) {
        translucent(s, c, bounds_of(points, width), [&](SDL_Surface* l, Color oc, int dx, int dy) {
            draw_lines(l, oc, shifted(points, dx, dy), width);
        });
        return;
    }
    for (size_t i = 1; i < points.size(); ++i) draw_line(s, c, points[i - 1], points[i], width);
    // Round the inner joints so thick strokes do not show notches at the bends.
    if (width > 2) {
        for (size_t i = 1; i + 1 < points.size(); ++i) draw_circle(s, c, points[i], (width - 1) / 2.0);
    }
}

void draw_circle(SDL_Surface* s, Color c, Vec2 center, double radius, int width) {
    if (!s || radius < 0.5) return;
    if (c.a < 255) {
        translucent(s, c, bounds_of({center}, radius + 1), [&](SDL_Surface* l, Color oc, int dx, int dy) {
            draw_circle(l, oc, Vec2{center.x + dx, center.y + dy}, radius, width);
        });
        return;
    }
    if (width <= 0 || width >= radius) {
        const Sint16 cx = c16(center.x), cy = c16(center.y), rad = c16(radius);
        if (can_stamp(s, cx, cy, 2 * rad + 1, 2 * rad + 1)) {
            const auto& runs = shape_runs(ShapeKey{0, rad, 0, 0, 0}, 2 * rad + 1, 2 * rad + 1, rad, rad,
                                          [rad](SDL_Renderer* r, int ax, int ay) {
                                              filledCircleRGBA(r, static_cast<Sint16>(ax), static_cast<Sint16>(ay), rad,
                                                               255, 255, 255, 255);
                                          });
            stamp(s, runs, cx, cy, c);
            return;
        }
        SDL_Renderer* r = surface_renderer(s);
        filledCircleRGBA(r, cx, cy, rad, c.r, c.g, c.b, c.a);
        flush(r);
        return;
    }
    ellipse_band(s, c, center.x + 0.5, center.y + 0.5, radius, radius, radius - width, radius - width);
}

void draw_ellipse(SDL_Surface* s, Color c, const Rect& b, int width) {
    if (!s || b.w < 1 || b.h < 1) return;
    if (c.a < 255) {
        translucent(s, c, b, [&](SDL_Surface* l, Color oc, int dx, int dy) { draw_ellipse(l, oc, b.moved(dx, dy), width); });
        return;
    }
    const double rx = b.w / 2.0, ry = b.h / 2.0;
    const double cx = b.x + rx, cy = b.y + ry;
    if (width <= 0 || width >= std::min(rx, ry)) {
        ellipse_band(s, c, cx, cy, rx, ry, 0, 0);
    } else {
        ellipse_band(s, c, cx, cy, rx, ry, rx - width, ry - width);
    }
}

void draw_polygon(SDL_Surface* s, Color c, const std::vector<Vec2>& points, int width) {
    if (!s || points.size() < 2) return;
    if (c.a < 255) {
        translucent(s, c, bounds_of(points, std::max(width, 1)), [&](SDL_Surface* l, Color oc, int dx, int dy) {
            draw_polygon(l, oc, shifted(points, dx, dy), width);
        });
        return;
    }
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
    if (fill_polygon_rows(s, xs.data(), ys.data(), static_cast<int>(points.size()), c)) return;
    SDL_Renderer* r = surface_renderer(s);
    filledPolygonRGBA(r, xs.data(), ys.data(), static_cast<int>(points.size()), c.r, c.g, c.b, c.a);
    flush(r);
}

void draw_rect(SDL_Surface* s, Color c, const Rect& rc, int width, int radius) {
    if (!s || rc.w < 1 || rc.h < 1) return;
    if (width <= 0 && c.a == 255) layout_recorder::note_fill(s, rc);
    if (width <= 0 && c.a < 255 && c.a > 0 && rc.x <= 0 && rc.y <= 0 && rc.right() >= s->w && rc.bottom() >= s->h) {
        layout_recorder::note_veil(s);
    }
    radius = std::min(radius, std::min(rc.w, rc.h) / 2);
    if (c.a < 255) {
        if (width <= 0 && radius <= 0) {
            blend_fill(s, rc, c);
        } else {
            translucent(s, c, rc, [&](SDL_Surface* l, Color oc, int dx, int dy) {
                draw_rect(l, oc, rc.moved(dx, dy), width, radius);
            });
        }
        return;
    }
    const Sint16 x1 = c16(rc.x), y1 = c16(rc.y), x2 = c16(rc.right() - 1), y2 = c16(rc.bottom() - 1);
    if (radius > 0 && can_stamp(s, x1, y1, x2 - x1 + 1, y2 - y1 + 1) && can_stamp(s, x2, y2, 1, 1)) {
        const int w = x2 - x1 + 1, h = y2 - y1 + 1;
        const Sint16 rad = static_cast<Sint16>(radius);
        const ShapeKey key{width <= 0 ? 1 : 2, w, h, radius, std::max(width, 0)};
        const auto& runs = shape_runs(key, w, h, 0, 0, [w, h, rad, width](SDL_Renderer* r, int ax, int ay) {
            rounded_box_shape(r, static_cast<Sint16>(ax), static_cast<Sint16>(ay), static_cast<Sint16>(ax + w - 1),
                              static_cast<Sint16>(ay + h - 1), rad, width, Color(255, 255, 255));
        });
        stamp(s, runs, x1, y1, c);
        return;
    }
    SDL_Renderer* r = surface_renderer(s);
    if (width <= 0 && radius <= 0) {
        SDL_Rect sr{rc.x, rc.y, rc.w, rc.h};
        fill_area(s, &sr, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
    } else {
        rounded_box_shape(r, x1, y1, x2, y2, static_cast<Sint16>(radius), width, c);
    }
    flush(r);
}
