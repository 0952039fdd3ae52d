/*
 * Outlines, bars and scaled pictures are drawn onto small in-memory surfaces and judged by reading
 * the pixels back, either whole against a second surface or by counting one exact colour in an
 * area. Where a helper exposes its arithmetic, as with the jitter and the bar's fill width, the
 * numbers are checked directly as well. The first test reseeds the shared game random generator to
 * show that drawing takes nothing from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "platform/game_random.h"
#include "combat/tuning.h"
#include "platform/surface.h"
#include "render/bar.h"
#include "render/drawn_rect.h"
#include "render/scaling.h"

namespace {

// Compares row by row because pitch may include padding after the pixels, whose bytes mean
// nothing. Assumes 4 bytes per pixel.
bool same_pixels(SDL_Surface* a, SDL_Surface* b) {
    if (a->w != b->w || a->h != b->h) return false;
    for (int y = 0; y < a->h; ++y) {
        if (std::memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch, static_cast<Uint8*>(b->pixels) + y * b->pitch,
                        static_cast<size_t>(a->w) * 4) != 0)
            return false;
    }
    return true;
}

// Only exact matches count, so a pixel blended with its surroundings is left out. The right()
// column and bottom() row are not part of the area.
int count_color(SDL_Surface* s, Color c, const Rect& area) {
    int n = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            if (get_pixel(s, x, y) == c) ++n;
    return n;
}

}  // namespace

TEST(DrawnRect, SameRectangleGivesIdenticalPixelsAndLeavesTheGameRandomAlone) {
    GameRandom& rng = game_random();
    rng.seed(1234);
    GameRandom reference(1234);

    SurfacePtr a = make_filled_surface(300, 200, COL_WHITE);
    SurfacePtr b = make_filled_surface(300, 200, COL_WHITE);
    draw_drawn_rect(a.get(), COL_NEAR_BLACK, Rect{40, 30, 200, 120}, 2);
    draw_drawn_rect(b.get(), COL_NEAR_BLACK, Rect{40, 30, 200, 120}, 2);
    EXPECT_TRUE(same_pixels(a.get(), b.get()));

    // Both generators started from 1234, so a single number taken while drawing would shift one
    // sequence against the other.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rng.randint(0, 1000000), reference.randint(0, 1000000));
}

TEST(DrawnRect, OutlineHugsTheRectangleAndLeavesTheInsideEmpty) {
    SurfacePtr s = make_filled_surface(300, 200, COL_WHITE);
    Rect r{40, 30, 200, 120};
    draw_drawn_rect(s.get(), COL_NEAR_BLACK, r, 2);
    // Every side has ink within the wobble of its edge...
    EXPECT_GT(count_color(s.get(), COL_NEAR_BLACK, Rect{60, 26, 160, 9}), 100);    // top
    // The lower edge is at 30 + 120 = 150, so rows 145 to 153 are searched. The strips also stay
    // 20 pixels clear of the corners, so the ink counted belongs to one side only.
    EXPECT_GT(count_color(s.get(), COL_NEAR_BLACK, Rect{60, 145, 160, 9}), 100);   // bottom
    EXPECT_GT(count_color(s.get(), COL_NEAR_BLACK, Rect{36, 50, 9, 80}), 60);      // left
    EXPECT_GT(count_color(s.get(), COL_NEAR_BLACK, Rect{235, 50, 9, 80}), 60);     // right
    // ...and nothing inside or far outside.
    EXPECT_EQ(count_color(s.get(), COL_NEAR_BLACK, Rect{50, 40, 180, 100}), 0);
    EXPECT_EQ(count_color(s.get(), COL_NEAR_BLACK, Rect{0, 0, 300, 20}), 0);
}

TEST(DrawnRect, JitterIsDeterministicAndSpreadsOverThreeValues) {
    std::map<int, int> seen;
    for (int s = 0; s < 3000; ++s) {
        int v = drawn_rect_jitter(s, 0, 10);
        ASSERT_GE(v, -1);
        ASSERT_LE(v, 1);
        ASSERT_EQ(v, drawn_rect_jitter(0, s, 10)) << "depends on x + y + k only";
        // (s - 5) + 0 + 15 is again s + 10, and for s below 5 this also tries a negative
        // coordinate.
        ASSERT_EQ(v, drawn_rect_jitter(s - 5, 0, 15));
        ++seen[v];
    }
    // 3000 samples over three values give about 1000 each, so 880 to 1120 passes. A value that
    // never came up reads as 0 and fails.
    for (int v = -1; v <= 1; ++v) EXPECT_NEAR(seen[v], 1000, 120) << "value " << v;
}

TEST(DrawBar, FillRules) {
    struct Case {
        double ratio;
        int fill;
    };
    // 190 * 0.004 is 0.76, which must give 0, so the width is cut down and not rounded. Ratios
    // outside 0 to 1 are held at the ends. Infinities, NaN and -1e300 have no int value, and
    // converting them directly would be undefined behaviour.
    const Case cases[] = {{0.004, 0}, {-0.5, 0}, {0.5, 95}, {1.0, 190}, {1.7, 190},
                          {-INFINITY, 0}, {INFINITY, 190}, {-1e300, 0}, {NAN, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(bar_fill_width(190, c.ratio), c.fill) << c.ratio;
        SurfacePtr s = make_filled_surface(220, 40, COL_WHITE);
        draw_bar(s.get(), 10, 10, 190, 18, c.ratio, COL_GREEN);
        // The middle row of the bar: green exactly across the fill, inside the rounded ends.
        int green = count_color(s.get(), COL_GREEN, Rect{10, 19, 190, 1});
        if (c.fill == 0) {
            EXPECT_EQ(green, 0) << c.ratio;
        } else {
            EXPECT_NEAR(green, c.fill, 2) << c.ratio;  // the outline covers the end pixels
        }
    }
}

TEST(GfxScale, ZeroSizeReturnsTheImageUnchanged) {
    SurfacePtr src = make_filled_surface(12, 8, COL_RED);
    // One odd pixel, so that a plain red surface of the right size would not pass as the source
    // image.
    set_pixel(src.get(), 3, 3, COL_BLUE);
    // Negative sizes follow the same rule as zero, and one bad side is enough.
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-4, 5}}) {
        SurfacePtr out = gfx_scale(src.get(), w, h, 2);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->w, 12);
        EXPECT_EQ(out->h, 8);
        EXPECT_TRUE(same_pixels(out.get(), src.get()));
    }
}

TEST(GfxScale, QualityChoosesNearestOrSmooth) {
    // A 2x1 image of black and white, enlarged to 8x1: nearest keeps pure
    // colours, smooth scaling makes greys in between.
    SurfacePtr src = make_surface(2, 1);
    set_pixel(src.get(), 0, 0, Color(0, 0, 0));
    set_pixel(src.get(), 1, 0, Color(255, 255, 255));
    for (int q = 0; q <= 3; ++q) {
        SurfacePtr out = gfx_scale(src.get(), 8, 1, q);
        ASSERT_EQ(out->w, 8);
        int greys = 0;
        for (int x = 0; x < 8; ++x) {
            Color c = get_pixel(out.get(), x, 0);
            // Red alone is enough to spot a grey, since the source holds only black and white.
            if (c.r != 0 && c.r != 255) ++greys;
        }
        if (q == 0) {
            EXPECT_EQ(greys, 0) << "quality 0 must be nearest-neighbour";
        } else {
            EXPECT_GT(greys, 0) << "quality " << q << " must be smooth";
        }
    }
}

TEST(FastScale, AbsentInAbsentOut) {
    EXPECT_FALSE(fast_scale(nullptr, 10, 10));
    SurfacePtr src = make_filled_surface(100, 100, COL_BLUE);
    // The size is expected to be 22, so (11, 11) below samples the middle. Changing the constant
    // means changing both numbers.
    SurfacePtr out = fast_scale(src.get(), DRAW_PROJ_SIZE, DRAW_PROJ_SIZE);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->w, 22);
    EXPECT_EQ(get_pixel(out.get(), 11, 11), COL_BLUE);
}

TEST(BlitScaled, AHugeMostlyOffscreenPictureMatchesScalingItWhole) {
    // A 10 x 10 picture of distinct colours, scaled 200 times, with the screen
    // showing a window near its middle: only that window is scaled, and it
    // looks as the whole picture scaled and cut would.
    SurfacePtr src = make_surface(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) fill_rect(src.get(), Rect{x, y, 1, 1}, Color(x * 25, y * 25, 200 - x * 10));
    // At 200 times, the 120 x 90 screen shows scaled columns 930 to 1049 and rows 1010 to 1099.
    // That is parts of source columns 4 and 5 in row 5, with the border between them at screen
    // column 70.
    const Rect to{-930, -1010, 2000, 2000};
    for (int quality : {0, 2}) {
        SurfacePtr dst = make_filled_surface(120, 90, COL_WHITE);
        blit_scaled(dst.get(), src.get(), to, quality);
        SurfacePtr whole = gfx_scale(src.get(), to.w, to.h, quality);
        int worst = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) {
                // Subtracting the rectangle's corner turns a screen position into one in the whole
                // scaled picture: (0, 0) becomes (930, 1010).
                const Color a = get_pixel(dst.get(), x, y), b = get_pixel(whole.get(), x - to.x, y - to.y);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            }
        // A small difference is allowed per channel, but neighbouring source columns differ by 25
        // in red, so showing the wrong column would fail.
        EXPECT_LE(worst, 3) << "quality " << quality;
        // Off the screen entirely: nothing drawn.
        SurfacePtr none = make_filled_surface(50, 50, COL_WHITE);
        blit_scaled(none.get(), src.get(), Rect{60, 60, 400, 400}, quality);
        // The rectangle starts at 60, past the 50-pixel surface, and this corner is the pixel
        // nearest to it.
        EXPECT_EQ(get_pixel(none.get(), 49, 49), COL_WHITE);
    }
}
