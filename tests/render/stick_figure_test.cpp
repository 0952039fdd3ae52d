#include "render/stick_figure.h"

#include <gtest/gtest.h>

#include "platform/game_random.h"
#include "combat/tuning.h"
#include "platform/surface.h"

namespace {

SurfacePtr canvas() { return make_filled_surface(200, 200, Color(255, 255, 255)); }

// The bounding box of every pixel that is not white.
Rect ink_box(SDL_Surface* s) {
    int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (get_pixel(s, x, y) != Color(255, 255, 255)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Whether any pixel within r of (x, y) is inked (line ends land within a pixel).
bool ink_near(SDL_Surface* s, int x, int y, int r = 1) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (get_pixel(s, x + dx, y + dy) != Color(255, 255, 255)) return true;
    return false;
}

bool same_pixels(SDL_Surface* a, SDL_Surface* b) {
    for (int y = 0; y < a->h; ++y)
        for (int x = 0; x < a->w; ++x)
            if (get_pixel(a, x, y) != get_pixel(b, x, y)) return false;
    return true;
}

TEST(StickFigure, ProportionsOfA48PixelFigure) {
    SurfacePtr s = canvas();
    const Color ink(120, 50, 50);
    draw_stick_figure(s.get(), 100, 100, 48, 0, 0, ink, 3);
    // Head radius 7 around y 85: its ring reaches y 78; neck 92, hips 107.
    EXPECT_EQ(get_pixel(s.get(), 100, 79), ink);
    EXPECT_EQ(get_pixel(s.get(), 100, 87), Color(255, 255, 255));  // the head is an outline
    EXPECT_EQ(get_pixel(s.get(), 100, 95), ink);                    // body
    EXPECT_EQ(get_pixel(s.get(), 100, 106), ink);
    EXPECT_TRUE(ink_near(s.get(), 91, 108));        // left hand at ft2 = 0
    EXPECT_FALSE(ink_near(s.get(), 91, 111));
    EXPECT_EQ(get_pixel(s.get(), 100, 121), ink);   // feet meet at (100, 122)
    EXPECT_FALSE(ink_near(s.get(), 100, 125));
    const Rect box = ink_box(s.get());
    EXPECT_GE(box.top(), 76);
    EXPECT_LE(box.top(), 79);
    EXPECT_GE(box.bottom(), 122);
    EXPECT_LE(box.bottom(), 125);
    EXPECT_GE(box.left(), 88);
    EXPECT_LE(box.right(), 113);
}

TEST(StickFigure, SmallFiguresKeepAHeadOfRadius4) {
    SurfacePtr s = canvas();
    draw_stick_figure(s.get(), 100, 100, 20, 0, 0, std::nullopt, 1);
    // hr = max(4, 3): head centre y = 96, ring down to y 99, neck at 100. With
    // radius 3 the ring and the body would meet at y 98.
    EXPECT_EQ(get_pixel(s.get(), 100, 98), Color(255, 255, 255));
    EXPECT_EQ(get_pixel(s.get(), 100, 99), COL_NEAR_BLACK);  // an absent ink is near-black
    EXPECT_EQ(get_pixel(s.get(), 100, 101), COL_NEAR_BLACK);
    const Rect box = ink_box(s.get());
    EXPECT_GE(box.top(), 92);
    EXPECT_LE(box.top(), 93);
}

TEST(StickFigure, LimbsSwingWithTheCounter) {
    SurfacePtr still = canvas(), swung = canvas();
    draw_stick_figure(still.get(), 100, 100, 48, 0);
    draw_stick_figure(swung.get(), 100, 100, 48, 10);  // sw = sin(1.5) * 0.55
    EXPECT_FALSE(same_pixels(still.get(), swung.get()));
    // Left arm: sin(sw) * 0.5 * 12 = +3.1 -> the hand moves right and up to (94, 106).
    EXPECT_TRUE(ink_near(swung.get(), 94, 106));
    EXPECT_FALSE(ink_near(swung.get(), 90, 107));
    EXPECT_TRUE(ink_near(still.get(), 90, 107));
}

TEST(StickFigure, UnknownStylesDrawThePlainFigure) {
    SurfacePtr plain = canvas();
    draw_stick_figure(plain.get(), 100, 100, 48, 7, 0, COL_NEAR_BLACK, 3, "standard");
    for (const char* style : {"", "ninja", "Bomber"}) {
        SurfacePtr other = canvas();
        draw_stick_figure(other.get(), 100, 100, 48, 7, 0, COL_NEAR_BLACK, 3, style);
        EXPECT_TRUE(same_pixels(plain.get(), other.get())) << style;
    }
}

TEST(StickFigure, BomberWearsADynamiteBelt) {
    game_random().seed(7);
    SurfacePtr s = canvas();
    draw_stick_figure(s.get(), 100, 100, 48, 0, 1, Color(180, 40, 20), 3, "bomber");
    // bw 21, bh 7, belt from y 100 to 107, x 90..110; the body line crosses its middle.
    EXPECT_EQ(get_pixel(s.get(), 93, 104), Color(139, 69, 19));
    EXPECT_EQ(get_pixel(s.get(), 90, 103), Color(80, 40, 10));  // outline
    // Sticks at offsets -7, -4, 3, 7: red 5 x 10 blocks from y 92.
    EXPECT_EQ(get_pixel(s.get(), 93, 93), Color(220, 30, 20));
    EXPECT_EQ(get_pixel(s.get(), 107, 93), Color(220, 30, 20));
    // Fuse sparks at y 87 flicker in (255, 180..255, 0).
    const Color spark = get_pixel(s.get(), 93, 87);
    EXPECT_EQ(spark.r, 255);
    EXPECT_GE(spark.g, 180);
    EXPECT_EQ(spark.b, 0);
}

TEST(StickFigure, DoctorHasABeakAndAStaff) {
    game_random().seed(7);
    SurfacePtr s = canvas();
    draw_stick_figure(s.get(), 100, 100, 48, 0, 3, Color(40, 140, 100), 3, "doctor");
    // Beak from x 95 out to x 81 at head height, left of the head.
    EXPECT_EQ(get_pixel(s.get(), 90, 87), Color(230, 230, 220));
    // Right hand at (108, 108): staff from y 116 up to 92, orb at y 90.
    EXPECT_EQ(get_pixel(s.get(), 108, 113), Color(120, 80, 40));
    EXPECT_EQ(get_pixel(s.get(), 108, 90), Color(255, 255, 200));
    const Color orb = get_pixel(s.get(), 113, 90);
    EXPECT_EQ(orb.r, 255);
    EXPECT_GE(orb.g, 200);
    EXPECT_EQ(orb.b, 50);
}

}  // namespace
