#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/draw.h"
#include "platform/surface.h"

namespace {

// Draws with the fast paths off (SDL2_gfx through the drawing layer) and on,
// each onto its own copy of the same random backdrop; true when the pixels match.
template <class Draw>
bool same_with_and_without(int w, int h, Draw draw) {
    SurfacePtr off = make_surface(w, h), on = make_surface(w, h);
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) pixel_row(off.get(), y)[x] = pixel_row(on.get(), y)[x] = rng();
    }
    set_drawing_caches_enabled(false);
    draw(off.get());
    set_drawing_caches_enabled(true);
    draw(on.get());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (pixel_row(off.get(), y)[x] != pixel_row(on.get(), y)[x]) return false;
        }
    }
    return true;
}

}  // namespace

TEST(PolygonRows, FilledPolygonsArePaintedAsSdlGfxPaintsThem) {
    std::mt19937 rng(11);
    // Triangles to octagons, inside, across every edge and far outside the
    // surface, with fractional points, repeated points and flat edges.
    for (int k = 0; k < 400; ++k) {
        const int n = 3 + static_cast<int>(rng() % 6);
        std::vector<Vec2> pts;
        for (int i = 0; i < n; ++i) {
            const double x = static_cast<double>(rng() % 240) - 60 + (rng() % 100) / 100.0;
            double y = static_cast<double>(rng() % 200) - 50 + (rng() % 100) / 100.0;
            if (i > 0 && k % 5 == 0) y = pts.back().y;  // a flat edge
            pts.push_back(Vec2{x, y});
        }
        if (k % 7 == 0) pts.push_back(pts.front());
        const Color c(static_cast<Uint8>(rng()), static_cast<Uint8>(rng()), static_cast<Uint8>(rng()));
        ASSERT_TRUE(same_with_and_without(120, 100, [&](SDL_Surface* s) { draw_polygon(s, c, pts, 0); })) << "polygon " << k;
    }
    // Far enough away that the fixed point would overflow: left to SDL2_gfx.
    const std::vector<Vec2> huge{{-20000, -20000}, {20000, 50}, {60, 20000}};
    EXPECT_TRUE(same_with_and_without(120, 100, [&](SDL_Surface* s) { draw_polygon(s, Color(0, 0, 0), huge, 0); }));
}

TEST(PolygonRows, ThickLinesAndOutlinesArePaintedAsSdlGfxPaintsThem) {
    std::mt19937 rng(12);
    for (int k = 0; k < 400; ++k) {
        const Vec2 a{static_cast<double>(rng() % 200) - 40, static_cast<double>(rng() % 160) - 30};
        Vec2 b{static_cast<double>(rng() % 200) - 40, static_cast<double>(rng() % 160) - 30};
        if (k % 9 == 0) b.y = a.y;  // level
        if (k % 11 == 0) b.x = a.x;  // upright
        if (k % 13 == 0) b = a;      // a thick point
        const int width = 2 + static_cast<int>(rng() % 9);
        const Color c(static_cast<Uint8>(rng()), static_cast<Uint8>(rng()), static_cast<Uint8>(rng()));
        ASSERT_TRUE(same_with_and_without(120, 100, [&](SDL_Surface* s) { draw_line(s, c, a, b, width); }))
            << "line " << k << " width " << width;
    }
    // A polygon's outline and a polyline with round joints, as the shots and stick figures draw them.
    const std::vector<Vec2> hat{{80, 40}, {20, 15}, {45, 40}, {20, 65}};
    EXPECT_TRUE(same_with_and_without(120, 100, [&](SDL_Surface* s) { draw_polygon(s, Color(255, 255, 255), hat, 2); }));
    const std::vector<Vec2> limb{{10, 90}, {40, 60}, {70, 70}, {110, 20}};
    EXPECT_TRUE(same_with_and_without(120, 100, [&](SDL_Surface* s) { draw_lines(s, Color(230, 60, 80), limb, 4); }));
}
