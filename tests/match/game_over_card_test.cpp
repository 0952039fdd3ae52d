// The solo match's end card: the time survived and the profile's best, in
// minutes and seconds, between the level line and the buttons.
#include <gtest/gtest.h>

#include "combat/combat_test_util.h"
#include "match/match_hud.h"
#include "match/survival_card.h"
#include "screens/screen_test_util.h"

namespace {

// Turns frame counts into clock text, then draws the end overlay on a blank white canvas and
// judges it by its pixels. The fixture builds a fixed fighter and hands the overlay an optional
// card. The tests then count dark, red or gold pixels in bands of rows placed around the screen's
// centre. A band that must hold text needs more than a set number of matching pixels, and one that
// must stay clear needs exactly zero.
TEST(SurvivalTimeText, MinutesAndWholeSeconds) {
    // There are 60 frames to a second and a part of a second is dropped: 3725 frames are 62 full
    // seconds, so "1:02". Minutes are not carried into hours (216059 frames give "60:00"), and a
    // negative count reads as zero.
    struct Case {
        long long frames;
        const char* text;
    } cases[] = {{0, "0:00"}, {59, "0:00"}, {60, "0:01"}, {3725, "1:02"}, {36000, "10:00"},
                 {216059, "60:00"}, {-120, "0:00"}};
    for (const Case& c : cases) EXPECT_EQ(survival_time_text(c.frames), c.text) << c.frames;
}

class GameOverCardTest : public CombatTest {
protected:
    // The card over a white arena; returns the frame.
    SurfacePtr draw(const SurvivalCard* card) {
        SurfacePtr s = white_canvas();
        PlayerState p(640, 360);
        p.kills = 123;
        p.level = 10;
        draw_game_over(s.get(), p, 0, false, card);
        return s;
    }
    // Dark ink (text) in the band of rows [top, bottom) across the card's middle.
    int ink(const SDL_Surface* s, int top, int bottom, int left = 340, int right = 940) {
        // A pixel is ink when all three channels are below 110, so the white canvas and any colour
        // with one bright channel are left out. Row `bottom` and column `right` are not counted.
        return count_pixels(s, Rect{left, top, right - left, bottom - top},
                            [](Color c) { return c.r < 110 && c.g < 110 && c.b < 110; });
    }
    static constexpr int CX = 640, CY = 360;
};

TEST_F(GameOverCardTest, TheTimesSitBetweenTheLevelLineAndTheButtonsAndFitTheCard) {
    const SurvivalCard card{3725, 45296, false};  // "Time 1:02 * Best 12:34"
    SurfacePtr s = draw(&card);
    const Rect retry = game_over_retry_rect();
    EXPECT_GT(count_near(s.get(), Rect{CX - 200, CY - 118, 400, 60}, COL_RED, 10), 200) << "DEFEATED on top";
    EXPECT_GT(ink(s.get(), CY - 50, CY - 26), 100) << "the level line";
    EXPECT_GT(ink(s.get(), CY - 18, CY + 6), 100) << "the time line";
    // (The buttons' hand-drawn outlines wobble a few pixels over their rectangles.)
    EXPECT_EQ(ink(s.get(), CY + 8, retry.top() - 4), 0) << "a clear gap above the buttons";
    EXPECT_EQ(ink(s.get(), CY - 26, CY - 20), 0) << "the two lines do not touch";
    // Adds up the strips left of x 440 and right of x 840, so the time line must fit in the 400
    // pixels between them.
    EXPECT_EQ(ink(s.get(), CY - 18, CY + 6, 0, CX - 200) + ink(s.get(), CY - 18, CY + 6, CX + 200, 1280), 0)
        << "the line stays within the card's middle";
    EXPECT_EQ(count_near(s.get(), Rect{0, 0, 1280, 720}, COL_GOLD, 12), 0) << "no praise without a new best";

    // The longest times a player may reach still fit.
    const SurvivalCard long_card{60LL * 60 * 999, 60LL * 60 * 999, false};
    // 60 * 60 * 999 frames are 999 minutes, which makes both times three digits of minutes wide.
    s = draw(&long_card);
    EXPECT_EQ(ink(s.get(), CY - 18, CY + 6, 0, CX - 200) + ink(s.get(), CY - 18, CY + 6, CX + 200, 1280), 0);
}

TEST_F(GameOverCardTest, ANewBestIsPraisedInGoldAndAnUnknownBestLeavesOnlyTheTime) {
    const SurvivalCard best{5000, 5000, true};
    SurfacePtr s = draw(&best);
    const int gold = count_near(s.get(), Rect{CX, CY - 18, 200, 24}, COL_GOLD, 12);
    EXPECT_GT(gold, 60) << "NEW BEST! right of the time";
    EXPECT_EQ(count_near(s.get(), Rect{0, 0, CX, 720}, COL_GOLD, 12), 0);

    const SurvivalCard unknown{5000, std::nullopt, false};
    SurfacePtr plain = draw(&unknown);
    const SurvivalCard known{5000, 9000, false};
    SurfacePtr with_best = draw(&known);
    // Half the ink tells one time from two: 5000 frames alone read "1:23", while a known best of
    // 9000 adds a second label and "2:30".
    EXPECT_LT(ink(plain.get(), CY - 18, CY + 6), ink(with_best.get(), CY - 18, CY + 6) / 2)
        << "only \"Time 1:23\" without a known best";
    EXPECT_GT(ink(plain.get(), CY - 18, CY + 6), 30);
}

TEST_F(GameOverCardTest, WithoutACardTheOverlayKeepsItsOwnLayout) {
    SurfacePtr s = draw(nullptr);
    EXPECT_EQ(count_near(s.get(), Rect{CX - 200, CY - 118, 400, 36}, COL_RED, 10), 0) << "DEFEATED starts lower";
    EXPECT_GT(count_near(s.get(), Rect{CX - 200, CY - 80, 400, 60}, COL_RED, 10), 200);
    // This band starts at row 350, against row 310 for the level line when a card is given, so the
    // card's layout moves that line up by 40 pixels to make room.
    EXPECT_GT(ink(s.get(), CY - 10, CY + 14), 100) << "the level line at its place";
    EXPECT_EQ(ink(s.get(), CY + 16, game_over_retry_rect().top() - 4), 0) << "no time line";
}

}  // namespace
