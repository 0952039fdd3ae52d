/*
 * Checks how a page's shape becomes a logical screen size, how the arena follows that size, a few
 * table entries, and the range and repeatability of GameRandom. The screen size is shared state
 * that the arena test changes, and it ends that test at 1280 x 720.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "platform/game_random.h"
#include "combat/tuning.h"

TEST(LogicalScreenSize, FollowsThePageAspect) {
    using Page = std::optional<std::pair<double, double>>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Page page;
        int w;
    };
    // The width is 720 * page width / page height, rounded with ties to even and held within 960
    // to 2560. An absent page, or one with a zero, negative or non-finite side, gives 1280 instead
    // of being clamped.
    const Case cases[] = {
        {Page{{1920, 1080}}, 1280},
        {Page{{1000, 1000}}, 960},   // square
        {Page{{800, 600}}, 960},     // 4:3
        {Page{{2520, 1080}}, 1680},  // 21:9
        {Page{{3440, 1440}}, 1720},
        {Page{{5120, 1440}}, 2560},
        {Page{{20000, 1000}}, 2560},  // very wide stops at 2560
        {Page{{600, 1200}}, 960},     // portrait stops at 960
        {Page{{2001, 1000}}, 1441},   // 1440.72 rounds up
        {Page{{1200.625, 600}}, 1441},  // 1440.75
        {Page{{1201.25, 720}}, 1201},   // exactly 1201.25
        {Page{{1801.25, 1000}}, 1297},  // 1296.9
        {Page{{2500, 1440}}, 1250},     // exactly 1250.0
        {Page{{1302.5, 720}}, 1302},    // 1302.5 -> even neighbour 1302
        {Page{{1303.5, 720}}, 1304},    // 1303.5 -> even neighbour 1304
        {std::nullopt, 1280},
        {Page{{0, 1080}}, 1280},
        {Page{{1920, 0}}, 1280},
        {Page{{-5, 100}}, 1280},
        {Page{{nan, 100}}, 1280},
        {Page{{std::numeric_limits<double>::infinity(), 100}}, 1280},
    };
    for (const Case& c : cases) {
        auto [w, h] = logical_screen_size(c.page);
        EXPECT_EQ(w, c.w) << (c.page ? c.page->first : -1) << " x " << (c.page ? c.page->second : -1);
        EXPECT_EQ(h, 720);
    }
}

TEST(ArenaRect, FollowsTheScreenSizeAndIsHalfOpen) {
    // The arena leaves a 40-pixel margin on every side, so 960 x 720 gives 880 x 640. The 1280
    // size must be set last, because the edge checks below rely on a right edge at 40 + 1200 =
    // 1240.
    set_screen_size(960, 720);
    EXPECT_EQ(ARENA_RECT, (Rect{40, 40, 880, 640}));
    set_screen_size(1280, 720);
    EXPECT_EQ(ARENA_RECT, (Rect{40, 40, 1200, 640}));
    EXPECT_TRUE(ARENA_RECT.contains(40, 40));
    EXPECT_TRUE(ARENA_RECT.contains(1239.9, 679.9));
    EXPECT_FALSE(ARENA_RECT.contains(1240, 300));
    EXPECT_FALSE(ARENA_RECT.contains(300, 680));
    EXPECT_FALSE(ARENA_RECT.contains(39.9, 300));
}

TEST(Tables, SizesAndCatalogue) {
    EXPECT_EQ(DRAW_PROJ_SIZE, 22);
    EXPECT_EQ(DRAW_SUPER_SIZE, 26);
    EXPECT_EQ(DRAW_HYPER_SIZE, 30);
    ASSERT_NE(find_marketplace_item("music_box"), nullptr);
    EXPECT_EQ(find_marketplace_item("music_box")->cost, 111);
    EXPECT_EQ(find_marketplace_item("cursor_hat")->cost, 100);
    // The lookup is case-sensitive, and an unknown name gives null.
    EXPECT_EQ(find_marketplace_item("Music_Box"), nullptr);
    EXPECT_EQ(GAME_MODES[3].tag, "ONLINE_PVP");
    EXPECT_EQ(PROFILE_COLORS[0].rgb, COL_BLUE);
    EXPECT_EQ(CANDY_TYPES[3], "shield");
}

TEST(GameRandom, RandintIsInclusiveAndStateRestores) {
    GameRandom rng(7);
    // A set drops repeats, so ending with 3 entries means that -1, 0 and 1 all came up, both ends
    // included.
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        int v = rng.randint(-1, 1);
        ASSERT_GE(v, -1);
        ASSERT_LE(v, 1);
        seen.insert(v);
        double f = rng.random();
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
    }
    EXPECT_EQ(seen.size(), 3u);

    GameRandom::State saved = rng.save();
    // After the restore the draws must be repeated in this same order, since each one advances the
    // generator. The wide range makes a chance match very unlikely.
    int a = rng.randint(0, 1 << 30);
    double b = rng.random();
    rng.restore(saved);
    EXPECT_EQ(rng.randint(0, 1 << 30), a);
    EXPECT_EQ(rng.random(), b);

    GameRandom x(99), y(99);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(x.randint(1, 6), y.randint(1, 6)) << "same seed, same sequence";
    // A range of one value is allowed and returns that value.
    EXPECT_EQ(x.randint(5, 5), 5);
}
