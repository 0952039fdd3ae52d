/*
 * Pins the XP curves, unlock thresholds, tier table and kill rates to literal values, so a change
 * in tuning shows up as a failed row. The table-driven tests stream their input into the failure
 * message, because an EXPECT macro carries on after a mismatch. No test leaves state behind for
 * another.
 */
#include "combat/progression.h"

#include <gtest/gtest.h>

#include "combat/tuning.h"

namespace {

TEST(Progression, ArtPassXpCurve) {
    struct Case {
        int lv, xp;
    } cases[] = {{1, 60}, {2, 75}, {3, 93}, {5, 146}, {10, 447}, {15, 1364}, {20, 4163}, {25, 12705}, {29, 31019}};
    for (const Case& c : cases) EXPECT_EQ(artpass_xp_needed(c.lv), c.xp) << c.lv;
    long long total = 0;
    // The sum stops one below the cap, since the step from 29 to 30 is the last one. Its 154845
    // equals 10323 kills at 15 XP, the case that ends on level 30 with 0 left in
    // ArtPassKillsAtMatchEnd.
    for (int lv = 1; lv < ARTPASS_MAX_LEVEL; ++lv) total += artpass_xp_needed(lv);
    EXPECT_EQ(total, 154845);
}

TEST(Progression, MatchXpCurve) {
    // These equal 80 * 1.35^(lv - 1) cut to a whole number: level 3 gives 145.8, so 145.
    const int expected[] = {80, 108, 145, 196, 265, 358, 484, 653, 882};
    for (int lv = 1; lv <= 9; ++lv) EXPECT_EQ(match_xp_needed(lv), expected[lv - 1]) << lv;
}

TEST(Progression, PaletteGrowsAtLevels3And15) {
    struct Case {
        int ap;
        size_t n;
    } cases[] = {{1, 6}, {2, 6}, {3, 11}, {14, 11}, {15, 17}, {30, 17}};
    for (const Case& c : cases) EXPECT_EQ(get_colors(c.ap).size(), c.n) << c.ap;
    const std::vector<Color> all = get_colors(15);
    EXPECT_EQ(all.front(), Color(20, 20, 25));
    EXPECT_EQ(all[6], Color(255, 140, 40));   // the tier-3 colours follow the basic six
    EXPECT_EQ(all[11], Color(180, 180, 180));
    EXPECT_EQ(all.back(), Color(80, 80, 80));
}

TEST(Progression, CanvasAndBrushSizes) {
    struct Case {
        int ap, ch, pr, brush;
    } cases[] = {{1, 140, 60, 15}, {4, 140, 60, 15}, {5, 220, 60, 15}, {6, 220, 60, 15},
                 {7, 220, 100, 25}, {14, 220, 100, 25}, {15, 220, 100, 40}, {30, 220, 100, 40}};
    for (const Case& c : cases) {
        EXPECT_EQ(get_char_sz(c.ap), c.ch) << c.ap;
        EXPECT_EQ(get_proj_sz(c.ap), c.pr) << c.ap;
        EXPECT_EQ(get_max_brush(c.ap), c.brush) << c.ap;
    }
}

TEST(Progression, TierTable) {
    // This must stop the test on failure, because the lines below index up to TIERS[8].
    ASSERT_EQ(TIERS.size(), 9u);
    EXPECT_EQ(TIERS[0].level, 1);
    EXPECT_EQ(TIERS[4].text, " Custom SUPER");
    EXPECT_EQ(TIERS[8].level, 30);
    EXPECT_EQ(TIERS[8].text, " Accessory, Pet & Scripts!");
    for (size_t i = 1; i < TIERS.size(); ++i) EXPECT_LT(TIERS[i - 1].level, TIERS[i].level);
}

TEST(Progression, ArtPassKillsAtMatchEnd) {
    // Each step's cost is taken off as it is passed: 31000 + 10 * 15 = 31150, less 31019 for level
    // 29, leaves 131. In the last row the sum is still above the int maximum after all the steps
    // are paid.
    struct Case {
        int level, xp, kills, level_after, xp_after;
    } cases[] = {
        {1, 0, 4, 2, 0},      // exactly 60 XP
        {1, 0, 0, 1, 0},      // a match without kills adds nothing
        {1, 0, 9, 3, 0},      // 135 = 60 + 75
        {30, 100, 50, 30, 100},  // level 30 adds nothing and keeps the leftover
        {29, 31000, 10, 30, 131},  // the XP past level 30 stays stored
        {1, 0, 10323, 30, 0},
        {1, 0, -5, 1, 0},                                // negative kills count as none
        {0, 0, 4, 2, 0},                                 // a damaged level below 1 starts from 1
        {1, 2147483000, 1000000, 30, 2147483647},        // huge XP saturates instead of wrapping
    };
    for (const Case& c : cases) {
        const ArtPassProgress p = add_artpass_kills({c.level, c.xp}, c.kills);
        EXPECT_EQ(p.level, c.level_after) << c.level << "/" << c.kills;
        EXPECT_EQ(p.xp, c.xp_after) << c.level << "/" << c.kills;
    }
}

TEST(Progression, Rates) {
    EXPECT_EQ(DUST_PER_KILL, 0.5);
    EXPECT_EQ(DUST_PER_LEVELUP, 10.0);
    EXPECT_EQ(ARTPASS_XP_PER_KILL, 15);
}

}  // namespace
