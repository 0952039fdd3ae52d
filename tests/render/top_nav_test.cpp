/*
 * Checks the tab bar at the top of a 1280 by 720 screen, both as a click target and as drawn
 * pixels. Clicks are plain points mapped to a tab or to nothing, while drawing goes to an
 * off-screen surface whose pixels are read back. The two are checked apart, so a change to the
 * layout has to keep click areas and drawn boxes in step.
 */
#include "render/top_nav.h"

#include <gtest/gtest.h>

#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/palette.h"

namespace {

class TopNavTest : public ::testing::Test {
protected:
    void SetUp() override { set_screen_size(1280, 720); }
};

// The first slot covers x 262 to 345, 84 pixels. The whole bar covers 262 to 1017, 756 pixels
// centred in 1280, so these numbers hold only for the width set in SetUp.
TEST_F(TopNavTest, ClicksHitWholeSlotsAndThePlayerLabel) {
    struct Case {
        Point at;
        std::optional<int> tab;
    } cases[] = {
        {{262, 30}, TAB_PLAY},        // first slot starts at 262
        {{261, 30}, std::nullopt},
        {{345, 30}, TAB_PLAY},        // the 2-pixel gap before the next drawn box still belongs to PLAY
        {{346, 30}, TAB_LOCKER},
        {{1017, 30}, TAB_SHOP},       // the last slot ends at 1018
        {{1018, 30}, std::nullopt},
        {{1050, 30}, std::nullopt},   // between the bar and the player label
        {{1110, 30}, TAB_PROFILES},   // W - 170: the player label
        {{1200, 30}, TAB_PROFILES},
        {{300, 9}, std::nullopt},     // above the band
        {{300, 10}, TAB_PLAY},
        {{300, 50}, TAB_PLAY},
        {{300, 51}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(handle_top_nav_click(c.at), c.tab) << c.at.x << "," << c.at.y;
}

TEST_F(TopNavTest, ActiveTabFillsAndHover) {
    SurfacePtr s = make_surface(1280, 720);
    fill(s.get(), COL_BG);
    // Settings active (yellow), shop hovered (light blue-grey), trade plain white.
    draw_top_nav(s.get(), TAB_SETTINGS, 0, "Ann", 7, Point{nav_tab_rect(1280, TAB_SHOP).centerx(), 15});
    // Samples just inside the box's top left corner, to read its fill and not its label.
    auto inside = [&](int tab) {
        const Rect r = nav_tab_rect(1280, tab);
        return get_pixel(s.get(), r.x + 8, r.y + 6);
    };
    EXPECT_EQ(inside(TAB_SETTINGS), Color(255, 204, 0));
    EXPECT_EQ(inside(TAB_SHOP), Color(230, 230, 240));
    EXPECT_EQ(inside(TAB_TRADE), COL_WHITE);

    SurfacePtr t = make_surface(1280, 720);
    // The pointer at y 300 is far below the band, so no hover colour can mix into this check.
    draw_top_nav(t.get(), TAB_TRADE, 0, "", 1, Point{0, 300});
    EXPECT_EQ(get_pixel(t.get(), nav_tab_rect(1280, TAB_TRADE).x + 8, 16), Color(40, 200, 180));
    draw_top_nav(t.get(), TAB_SHOP, 0, "", 1, Point{0, 300});
    EXPECT_EQ(get_pixel(t.get(), nav_tab_rect(1280, TAB_SHOP).x + 8, 16), COL_GOLD);
}

TEST_F(TopNavTest, PlayerLabelIsGoldAndRightAligned) {
    SurfacePtr s = make_surface(1280, 720);
    fill(s.get(), COL_BG);
    draw_top_nav(s.get(), TAB_PLAY, 0, "Ann", 7, Point{0, 300});
    // Finds the rightmost gold pixel. The colour test is loose because smoothed letter edges blend
    // with the background, and -1 makes a missing label fail the lower bound.
    int gold_right = -1;
    for (int y = 22; y < 40; ++y)
        for (int x = 1100; x < 1280; ++x) {
            const Color c = get_pixel(s.get(), x, y);
            if (c.r > 200 && c.g > 150 && c.b < 120) gold_right = std::max(gold_right, x);
        }
    EXPECT_GE(gold_right, 1262);
    EXPECT_LT(gold_right, 1270);
    SurfacePtr t = make_surface(1280, 720);
    fill(t.get(), COL_BG);
    draw_top_nav(t.get(), TAB_PLAY, 0, "", 7, Point{0, 300});
    EXPECT_EQ(get_pixel(t.get(), 1265, 30), COL_OFF_WHITE) << "no label without a name";
}

}  // namespace
