#include <gtest/gtest.h>

#include "platform/sdl_window_host.h"

TEST(Letterbox, TheFrameKeepsItsAspectInAWindowOfAnyShape) {
    struct Case {
        int win_w, win_h;
        Rect shown;
    } cases[] = {
        {1280, 720, {0, 0, 1280, 720}},     // same size
        {1920, 1080, {0, 0, 1920, 1080}},   // same shape, larger
        {1920, 1200, {0, 60, 1920, 1080}},  // 16:10: bars above and below
        {2560, 1080, {320, 0, 1920, 1080}}, // ultra-wide: bars left and right
        {1024, 768, {0, 96, 1024, 576}},    // 4:3
        {720, 1280, {0, 437, 720, 405}},    // portrait
    };
    for (const Case& c : cases) {
        const Rect r = letterbox_rect(1280, 720, c.win_w, c.win_h);
        EXPECT_EQ(r.x, c.shown.x) << c.win_w << "x" << c.win_h;
        EXPECT_EQ(r.y, c.shown.y) << c.win_w << "x" << c.win_h;
        EXPECT_EQ(r.w, c.shown.w) << c.win_w << "x" << c.win_h;
        EXPECT_EQ(r.h, c.shown.h) << c.win_w << "x" << c.win_h;
    }
}

TEST(Letterbox, PointerPositionsMapBackThroughTheSameRectangle) {
    const Rect shown = letterbox_rect(1280, 720, 1920, 1200);  // (0, 60, 1920, 1080)
    struct Case {
        Point window, frame;
    } cases[] = {
        {{0, 60}, {0, 0}},           // the frame's top-left corner
        {{960, 600}, {640, 360}},    // the centre
        {{1919, 1139}, {1279, 719}}, // the last pixel
        {{500, 10}, {333, 0}},       // on the top bar: held at the frame's edge
        {{500, 1190}, {333, 719}},   // on the bottom bar
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_to_frame(c.window, shown, 1280, 720), c.frame) << c.window.x << "," << c.window.y;
    }
}
