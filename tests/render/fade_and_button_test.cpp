/*
 * Steps the fade, easing and button widgets frame by frame and pins the values they reach. Nothing
 * here uses a clock: one update() or draw() call is one frame, so the expected numbers are frame
 * counts. Button state moves in two stages, with check_hover() setting the target and each draw()
 * easing towards it, so a test has to call them in that order.
 */
#include <gtest/gtest.h>

#include "render/button.h"
#include "render/fade_transition.h"
#include "render/lerp.h"
#include "render/smooth_bar.h"

TEST(FadeTransition, OutTakes15FramesAndSaysDoneOnce) {
    FadeTransition f;
    f.start_out();
    int done_at = 0;
    // Runs five frames past the expected end so that a second done report would be caught.
    for (int frame = 1; frame <= 20; ++frame) {
        if (f.update()) {
            EXPECT_EQ(done_at, 0) << "done reported twice";
            done_at = frame;
        }
    }
    EXPECT_EQ(done_at, 15);
    EXPECT_EQ(f.alpha, 255);  // stays white until the fade-in starts
    EXPECT_FALSE(f.active());
}

TEST(FadeTransition, InTakes22Frames) {
    FadeTransition f;
    f.start_in();
    int frames = 0;
    // The cap of 100 ends the loop even if the fade never finishes.
    while (f.active() && frames < 100) {
        EXPECT_FALSE(f.update());
        ++frames;
    }
    EXPECT_EQ(frames, 22);
    EXPECT_EQ(f.alpha, 0);
}

TEST(FadeTransition, SecondStartOutRestartsFromTransparent) {
    FadeTransition f;
    f.start_out();
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(f.update());
    f.start_out();
    EXPECT_EQ(f.alpha, 0);
    int frames = 0;
    while (!f.update()) ++frames;
    // The loop counts only the updates that returned false, so the finishing one is added: 14 + 1
    // = 15.
    EXPECT_EQ(frames + 1, 15);
}

TEST(FadeTransition, StartInDuringFadeOutJumpsToWhite) {
    FadeTransition f;
    f.start_out();
    f.update();
    f.start_in();
    EXPECT_EQ(f.alpha, 255);
    EXPECT_TRUE(f.fading_in);
    EXPECT_FALSE(f.fading_out);
}

TEST(Lerp, ClampsFromAboveOnly) {
    EXPECT_DOUBLE_EQ(ui::lerp(0, 10, 2), 10);
    // Below 0 the factor extrapolates: 0 + 10 * -1 = -10.
    EXPECT_DOUBLE_EQ(ui::lerp(0, 10, -1), -10);
    EXPECT_DOUBLE_EQ(ui::lerp(4, 8, 0.25), 5);
    // 255 * 0.5 = 127.5, and the channel is truncated rather than rounded.
    EXPECT_EQ(lerp_color(Color(0, 0, 0), Color(255, 255, 255), 0.5), Color(127, 127, 127));
    // Alpha of the inputs is ignored; the result is opaque.
    EXPECT_EQ(lerp_color(Color(10, 20, 30, 0), Color(10, 20, 30, 0), 0.3).a, 255);
}

TEST(SmoothBar, EasesEightPercentPerFrame) {
    SmoothBar b;
    b.update(1.0);
    EXPECT_NEAR(b.get(), 0.08, 1e-12);
    // Starts at 1 because one update has already run; after 72 in total the bar is at 1 - 0.92^72,
    // about 0.9975.
    for (int i = 1; i < 72; ++i) b.update(1.0);
    EXPECT_NEAR(b.get(), 0.9975, 0.0001);
}

// How far a button's drawing grows after n hovered frames (then after n unhovered).
TEST(Button, EnlargementGrowsToTwoAndNeverThree) {
    struct Case {
        int frames;
        int grow;
    };
    // The table agrees with 3 * (1 - 0.82^n) truncated: 0.98 at n = 2 gives 0, 1.35 at 3 gives 1,
    // 2.09 at 6 gives 2. The result stays 2 even after 10000 frames.
    const Case cases[] = {{1, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {50, 2}, {10000, 2}};
    SDL_Surface* none = nullptr;  // drawing onto nothing still advances the animation
    for (const Case& c : cases) {
        Button b(100, 100, 120, 40, "GO", COL_WHITE, COL_LIGHT_GRAY);
        b.check_hover(Point{150, 120});
        ASSERT_TRUE(b.hovered);
        for (int i = 0; i < c.frames; ++i) b.draw(none);
        EXPECT_EQ(b.enlargement(), c.grow) << "after " << c.frames << " hovered frames";
    }
}

TEST(Button, ShrinksBackWhenThePointerLeaves) {
    Button b(100, 100, 120, 40, "GO", COL_WHITE, COL_LIGHT_GRAY);
    b.check_hover(Point{150, 120});
    for (int i = 0; i < 60; ++i) b.draw(nullptr);
    ASSERT_EQ(b.enlargement(), 2);
    b.check_hover(Point{5, 5});
    b.draw(nullptr);
    EXPECT_EQ(b.enlargement(), 2);  // 0.999.. * 0.82 still grows 2
    for (int i = 0; i < 60; ++i) b.draw(nullptr);
    EXPECT_EQ(b.enlargement(), 0);
}

TEST(Button, ClicksUseTheOwnRectangleNotTheEnlargedDrawing) {
    Button b(100, 100, 120, 40, "GO", COL_WHITE, COL_LIGHT_GRAY);
    b.check_hover(Point{150, 120});
    for (int i = 0; i < 60; ++i) b.draw(nullptr);
    EXPECT_TRUE(b.is_clicked(Point{100, 100}));
    // The last pixel inside: 100 + 120 - 1 and 100 + 40 - 1.
    EXPECT_TRUE(b.is_clicked(Point{219, 139}));
    EXPECT_FALSE(b.is_clicked(Point{220, 120}));  // right edge is outside
    EXPECT_FALSE(b.is_clicked(Point{99, 120}));   // inside the drawing, outside the button
}
