// The Art Pass screen at a few levels: the XP bar and which tier rows are reached.
#include "screens/artpass_screen.h"

#include <gtest/gtest.h>

#include "combat/progression.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/palette.h"

namespace {

// Horizontal centre of the 1280-pixel screen; the sample points below are offsets from it.
constexpr int C = 640;
constexpr Color REACHED_FILL{240, 248, 240};
constexpr Color LOCKED_FILL{248, 245, 245};
// Spans x 440 to 839 and y 138 to 155, outline included.
const Rect BAR{C - 200, 138, 400, 18};

// Top of tier row i, counted from 0.
int tier_y(int i) { return 188 + 46 * i; }

SurfacePtr draw(int al, int ax, int tk = 0) {
    // The size is set before drawing and matches the surface, so the fixed sample positions hold
    // whatever an earlier test left behind.
    set_screen_size(1280, 720);
    SurfacePtr s = make_surface(1280, 720);
    draw_artpass_screen(s.get(), al, ax, tk, 0, "Ann");
    return s;
}

// One past the rightmost gold pixel of the bar (BAR.x when there is none).
int bar_fill_end(SDL_Surface* s) {
    // Starting at the left edge makes an empty bar return BAR.x rather than some marker value.
    int end = BAR.x;
    for (int y = BAR.y; y < BAR.bottom(); ++y)
        for (int x = BAR.x; x < BAR.right(); ++x)
            if (get_pixel(s, x, y) == COL_GOLD) end = std::max(end, x + 1);
    return end;
}

// The width of the label's dark pixels inside the bar (the ink is a little
// narrower than the text's advance width, so callers allow a few pixels).
int bar_label_width(SDL_Surface* s) {
    // hi stays at -1 when no dark pixel is found, which the return turns into width 0.
    int lo = 10000, hi = -1;
    // Skips the one-pixel border so that the outline is not measured as ink.
    for (int y = BAR.y + 1; y < BAR.bottom() - 1; ++y)
        for (int x = BAR.x + 1; x < BAR.right() - 1; ++x) {
            const Color c = get_pixel(s, x, y);
            if (c.r + c.g + c.b < 300) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
    return hi < 0 ? 0 : hi - lo + 1;
}

// Four independent signs that a tier is reached; the drawing has to switch them together.
struct TierLook {
    bool reached_fill;
    bool green_outline;
    bool green_badge;
    bool dark_text;
};

TierLook tier_look(SDL_Surface* s, int i) {
    const int y = tier_y(i);
    TierLook t{};
    const Color fill = get_pixel(s, C + 240, y + 20);
    // Each sample must be one of the two known colours. Without this check, a missed position or a
    // changed palette would quietly read as a locked row.
    EXPECT_TRUE(fill == REACHED_FILL || fill == LOCKED_FILL) << "row " << i;
    t.reached_fill = fill == REACHED_FILL;
    const Color edge = get_pixel(s, C + 249, y + 20);
    EXPECT_TRUE(edge == COL_GREEN || edge == COL_LIGHT_GRAY) << "row " << i;
    t.green_outline = edge == COL_GREEN;
    const Color badge = get_pixel(s, C - 240, y + 20);
    EXPECT_TRUE(badge == COL_GREEN || badge == COL_MID_GRAY) << "row " << i;
    t.green_badge = badge == COL_GREEN;
    // Starts at the sum for white and keeps the darkest pixel in the text area. Under 300 of 765
    // counts as dark, so a greyed-out label stays above the limit.
    int darkest = 3 * 255;
    for (int yy = y + 11; yy < y + 30; ++yy)
        for (int x = C - 192; x < C + 100; ++x) {
            const Color c = get_pixel(s, x, yy);
            darkest = std::min(darkest, c.r + c.g + c.b);
        }
    t.dark_text = darkest < 300;
    return t;
}

// Rows 0 to reached_count - 1 must show all four signs and the rest of the nine none, so a row
// that is only half switched fails.
void expect_reached_rows(SDL_Surface* s, int reached_count) {
    for (int i = 0; i < 9; ++i) {
        const bool reached = i < reached_count;
        const TierLook t = tier_look(s, i);
        EXPECT_EQ(t.reached_fill, reached) << "row " << i;
        EXPECT_EQ(t.green_outline, reached) << "row " << i;
        EXPECT_EQ(t.green_badge, reached) << "row " << i;
        EXPECT_EQ(t.dark_text, reached) << "row " << i;
    }
}

TEST(ArtPassScreen, LevelOneWithThirtyXpIsHalfWay) {
    SurfacePtr s = draw(1, 30);
    // 30 of 60 XP fills 400 * 30 / 60 = 200 pixels.
    EXPECT_EQ(bar_fill_end(s.get()), BAR.x + 200);
    EXPECT_NEAR(bar_label_width(s.get()), text_size("30/60 XP", TextStyle{11, true}).x, 3);
    expect_reached_rows(s.get(), 1);
}

TEST(ArtPassScreen, MaxLevelFillsTheBarAndReachesEveryTier) {
    SurfacePtr s = draw(30, 999);
    // The last column of the bar belongs to the outline, so a full fill ends one pixel short of
    // right().
    EXPECT_EQ(bar_fill_end(s.get()), BAR.right() - 1) << "full up to the outline";
    EXPECT_NEAR(bar_label_width(s.get()), text_size("MAX", TextStyle{11, true}).x, 3);
    expect_reached_rows(s.get(), 9);
}

TEST(ArtPassScreen, LevelTwentyFiveReachesArtMasterButNotThirty) {
    SurfacePtr s = draw(25, 0);
    EXPECT_EQ(bar_fill_end(s.get()), BAR.x) << "no XP, no fill";
    // Eight of the nine tiers are open; the last one opens only at level 30.
    expect_reached_rows(s.get(), 8);
}

TEST(ArtPassScreen, MidLevelsMarkTheTiersAtOrBelow) {
    struct Case {
        int al, ax, reached;
    } cases[] = {{2, 0, 1}, {3, 0, 2}, {7, 120, 4}, {10, 0, 5}, {29, 0, 8}};
    for (const Case& c : cases) {
        // Adds the level to each failure message, since the row numbers alone would not tell the
        // cases apart.
        SCOPED_TRACE(c.al);
        SurfacePtr s = draw(c.al, c.ax);
        expect_reached_rows(s.get(), c.reached);
    }
    // 120 of the 228 XP level 7 needs: 400 * 120 / 228 = 210 pixels.
    ASSERT_EQ(artpass_xp_needed(7), 228);
    SurfacePtr s = draw(7, 120);
    // The exact quotient is 210.5; the fill is cut to whole pixels.
    EXPECT_EQ(bar_fill_end(s.get()), BAR.x + 210);
    EXPECT_NEAR(bar_label_width(s.get()), text_size("120/228 XP", TextStyle{11, true}).x, 3);
}

TEST(ArtPassScreen, OutOfRangeValuesStillDraw) {
    // Uncapped, 500 of 60 XP would run to 3333 pixels, far outside the bar.
    SurfacePtr over = draw(1, 500);
    EXPECT_EQ(bar_fill_end(over.get()), BAR.right() - 1) << "more XP than needed shows a full bar";
    SurfacePtr under = draw(1, -40);
    EXPECT_EQ(bar_fill_end(under.get()), BAR.x);
    // Level 0 leaves even the first row locked, so that tier needs level 1.
    SurfacePtr zero = draw(0, 10);
    expect_reached_rows(zero.get(), 0);
}

}  // namespace
