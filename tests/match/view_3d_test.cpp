#include "match/view_3d.h"

#include <gtest/gtest.h>

#include <cmath>

#include "combat/combat_test_util.h"
#include "platform/fonts.h"
#include "platform/num.h"

namespace {

class View3dTest : public CombatTest {};

int count_color(SDL_Surface* s, Color c, const Rect& r) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) n += get_pixel(s, x, y) == c;
    return n;
}

TEST_F(View3dTest, TheFightersFeetAndBillboardHeight) {
    PlayerState p(640, 360);
    p.facing = 0.7;
    const ChaseCamera cam = chase_camera(p);
    const auto feet = project_point(cam, p.x, p.y, FLOOR_HEIGHT);
    ASSERT_TRUE(feet);
    EXPECT_EQ(feet->x, 640) << "centred";
    EXPECT_EQ(feet->y, 645);  // 360 + 100 * 400 / 140, truncated
    EXPECT_NEAR(feet->scale, 400.0 / 140.0, 1e-9);
    EXPECT_EQ(num::floor_int(55 * feet->scale), 157);

    // Drawn: the dark stick figure stands on the feet, 157 pixels tall at most.
    SurfacePtr s = make_filled_surface(1280, 720, COL_WHITE);
    draw_nextbot(s.get(), p, Point{feet->x, feet->y}, feet->scale, nullptr, nullptr, nullptr);
    int top = 720, bottom = -1;
    for (int y = 0; y < 720; ++y)
        for (int x = 560; x < 720; ++x) {
            const Color c = get_pixel(s.get(), x, y);
            if (c.r < 120 && c.g < 120 && c.b < 120) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    EXPECT_GE(top, 645 - 157 - 30) << "within the billboard (name label and bar above it excluded)";
    EXPECT_LE(bottom, 645);
    EXPECT_GT(bottom - top, 60);
}

TEST_F(View3dTest, UpCloseTheNameStaysAboveTheHpBar) {
    // The own fighter is drawn nearest (scale about 2.9): its bar is 14 pixels
    // tall there, taller than the gap the name keeps above the billboard.
    PlayerState p(640, 360);
    p.name = "Cy";
    const ChaseCamera cam = chase_camera(p);
    const auto feet = project_point(cam, p.x, p.y, FLOOR_HEIGHT);
    ASSERT_TRUE(feet);
    SurfacePtr s = make_filled_surface(1280, 720, COL_WHITE);
    draw_nextbot(s.get(), p, Point{feet->x, feet->y}, feet->scale, nullptr, nullptr, nullptr);
    const auto dark = [](Color c) { return c.r < 90 && c.g < 90 && c.b < 90; };
    const int billboard_top = feet->y - num::floor_int(55 * feet->scale);
    int shown = 0;
    for (int y = 0; y < billboard_top; ++y)
        for (int x = 540; x < 740; ++x) shown += dark(get_pixel(s.get(), x, y));
    // The same name drawn alone: every one of its letters' pixels must show.
    const TextStyle style{std::max(8, std::min(24, num::floor_int(13 * feet->scale))), true};
    SurfacePtr alone = make_filled_surface(200, 60, COL_WHITE);
    draw_text(alone.get(), p.name, style, COL_NEAR_BLACK, 10, 10);
    int letters = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) letters += dark(get_pixel(alone.get(), x, y));
    ASSERT_GT(letters, 50);
    EXPECT_GE(shown, letters * 95 / 100) << "the HP bar hides part of the name";
}

TEST_F(View3dTest, PointsBehindOrTooNearTheCameraAreNotProjected) {
    const ChaseCamera cam{100, 100, 0.0};  // looking along +x
    EXPECT_FALSE(project_point(cam, 50, 100, 0)) << "behind";
    EXPECT_FALSE(project_point(cam, 110, 300, 0)) << "depth exactly 10";
    EXPECT_TRUE(project_point(cam, 110.5, 100, 0));
    // To the right of the view direction goes right on screen.
    const auto right = project_point(cam, 300, 150, 0);
    ASSERT_TRUE(right);
    EXPECT_GT(right->x, 640);
    EXPECT_EQ(right->y, 360);
}

TEST_F(View3dTest, ABotBehindTheFighterIsNotDrawnAndALineCrossingTheCameraIsCutAtTheNearPlane) {
    PlayerState p(640, 360);
    p.facing = 0.0;
    std::vector<Bot> bots{Bot(400, 360, 0)};  // 240 behind the fighter, 100 behind the camera
    SurfacePtr with = make_surface(1280, 720);
    draw_3d_game_scene(with.get(), p, nullptr, bots, {}, {}, 0);
    SurfacePtr without = make_surface(1280, 720);
    draw_3d_game_scene(without.get(), p, nullptr, {}, {}, {}, 0);
    EXPECT_EQ(count_color(with.get(), COL_RED, Rect{0, 0, 1280, 720}), 0);
    EXPECT_EQ(count_color(without.get(), COL_RED, Rect{0, 0, 1280, 720}), 0);

    // The camera at x 420: the arena's left edge (x 40) lies behind it, the
    // right edge (x 1240) ahead, and the top and bottom edges cross the camera
    // plane. Their parts in front are drawn, up to the screen's side.
    p.x = 560;
    SurfacePtr s = make_surface(1280, 720);
    draw_3d_game_scene(s.get(), p, nullptr, {}, {}, {}, 0);
    const ChaseCamera cam = chase_camera(p);
    const auto tr = project_point(cam, 1240, 40, FLOOR_HEIGHT);
    const auto br = project_point(cam, 1240, 680, FLOOR_HEIGHT);
    ASSERT_TRUE(tr && br);
    EXPECT_EQ(get_pixel(s.get(), tr->x, (tr->y + br->y) / 2), COL_NEAR_BLACK) << "the far wall's floor edge";
    for (const double wall_y : {40.0, 680.0}) {
        // A point on the edge just in front of the camera, where it leaves the screen.
        // Every such point is on the drawn edge: the line stays straight however
        // far off the screen its cut end projects.
        int on_screen = 0, marked = 0;
        for (double x = 432; x <= 700; x += 4) {
            const auto at = project_point(cam, x, wall_y, FLOOR_HEIGHT);
            ASSERT_TRUE(at);
            if (at->x < 2 || at->x >= 1278 || at->y < 2 || at->y >= 718) continue;
            ++on_screen;
            marked += count_color(s.get(), COL_NEAR_BLACK, Rect{at->x - 2, at->y - 2, 5, 5}) > 0;
        }
        EXPECT_GT(on_screen, 0);
        EXPECT_EQ(marked, on_screen) << "the edge at y " << wall_y << " shows in front of the camera";
    }
}

TEST_F(View3dTest, EachBotKindHasItsInkAndCloseUpItsName) {
    PlayerState p(640, 360);
    p.facing = 0.0;
    // Standard, bomber and doctor (the kind follows the id), side by side 220 ahead.
    std::vector<Bot> bots{Bot(860, 300, 0), Bot(860, 360, 1), Bot(860, 420, 3)};
    ASSERT_TRUE(bots[0].is_standard() && bots[1].is_bomber() && bots[2].is_doctor());
    EXPECT_EQ(bot_ink_3d(bots[0]), COL_RED);
    EXPECT_NE(bot_ink_3d(bots[1]), bot_ink_3d(bots[0]));
    EXPECT_NE(bot_ink_3d(bots[2]), bot_ink_3d(bots[0]));
    EXPECT_NE(bot_ink_3d(bots[1]), bot_ink_3d(bots[2]));
    for (const Bot& b : bots) {
        SurfacePtr s = make_filled_surface(1280, 720, COL_WHITE);
        draw_bot_nextbot(s.get(), b, Point{640, 600}, 1.5);
        EXPECT_GT(count_color(s.get(), bot_ink_3d(b), Rect{540, 400, 200, 200}), 20) << b.name;
        SurfacePtr far = make_filled_surface(1280, 720, COL_WHITE);
        draw_bot_nextbot(far.get(), b, Point{640, 600}, 0.5);
        // Up close the name is drawn above the figure in its ink; far away it is not.
        EXPECT_GT(count_color(s.get(), bot_ink_3d(b), Rect{540, 440, 200, 48}), count_color(far.get(), bot_ink_3d(b), Rect{540, 440, 200, 48}))
            << b.name;
    }
    // A close bot just past the screen's side: no name floats at the edge for it.
    SurfacePtr side = make_filled_surface(1280, 720, COL_WHITE);
    draw_bot_nextbot(side.get(), bots[1], Point{1300, 600}, 1.5);
    EXPECT_EQ(count_color(side.get(), bot_ink_3d(bots[1]), Rect{1100, 380, 180, 120}), 0);
}

TEST_F(View3dTest, CandiesStandOnTheFloor) {
    PlayerState p(640, 360);
    p.facing = 0.0;
    const std::vector<Candy> candies{Candy(900, 360, std::string("cherry"))};
    SurfacePtr with = make_filled_surface(1280, 720, COL_WHITE);
    draw_3d_game_scene(with.get(), p, nullptr, {}, {}, {}, 0, 2, nullptr, &candies);
    SurfacePtr without = make_filled_surface(1280, 720, COL_WHITE);
    draw_3d_game_scene(without.get(), p, nullptr, {}, {}, {}, 0, 2, nullptr, nullptr);
    const auto at = project_point(chase_camera(p), 900, 360, FLOOR_HEIGHT);
    ASSERT_TRUE(at);
    int differing = 0;
    for (int y = at->y - 60; y <= at->y; ++y) {
        for (int x = at->x - 30; x <= at->x + 30; ++x) differing += get_pixel(with.get(), x, y) != get_pixel(without.get(), x, y);
    }
    EXPECT_GT(differing, 50) << "the candy is drawn where it lies";
}

TEST_F(View3dTest, EqualDepthsKeepListOrderFightersBeforeBotsBeforeShots) {
    // A fighter billboard and a bot on exactly the same spot: the bot (later in
    // the list) is drawn over the fighter.
    PlayerState p(640, 360);
    p.facing = 0.0;
    std::vector<Bot> bots{Bot(640, 360, 0)};
    SurfacePtr s = make_filled_surface(1280, 720, COL_WHITE);
    draw_3d_game_scene(s.get(), p, nullptr, bots, {}, {}, 0);
    EXPECT_GT(count_color(s.get(), COL_RED, Rect{560, 480, 160, 170}), 50) << "the red bot is on top";
}

}  // namespace
