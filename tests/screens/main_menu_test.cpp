/*
 * Draws the whole main menu onto a 1280 by 720 surface and checks the result by sampling single
 * pixels, counting colours inside rectangles and reading the click areas the draw returns. A test
 * fills in a MenuView, passes it to drawn(), and then looks at the returned surface and at hits,
 * which describes the latest draw only. The wording helpers wrap_mode_desc and matchmaking_line
 * are checked directly on strings, without drawing. Expected positions are plain pixel numbers, so
 * moving anything on the menu means changing them here too.
 */
#include "screens/main_menu.h"

#include <gtest/gtest.h>

#include "combat/tuning.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/palette.h"
#include "screens/screen_test_util.h"
#include "render/top_nav.h"

namespace {

// The PLAY tab is expected to carry this fill as well when it is active, so the navigation test
// uses the same constant.
constexpr Color READY_FILL{255, 204, 0};

class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override { set_screen_size(1280, 720); }

    // Each call draws on a new surface, so ink from an earlier view cannot be counted again. The
    // defaults hold animation at tick 0 and keep the level at 1, below the 30 at which a pet
    // appears.
    SurfacePtr drawn(const MenuView& view, long long tick = 0, int al = 1, const std::string& pname = "Ann") {
        SurfacePtr s = make_surface(1280, 720);
        hits = draw_menu(s.get(), tick, al, pname, view);
        return s;
    }

    MenuHits hits;
};

TEST_F(MainMenuTest, ModeDescriptionsWrapAsOnTheCard) {
    using Lines = std::vector<std::string>;
    // The limit counts one space more than the visible text. "Find online opponents for" has 25
    // characters and " a" makes it 27, yet "a" moves to the next line because the extra space
    // brings the count to 28, which is not under 28. The same rule gives a 27-letter first word an
    // empty line before it.
    struct Case {
        std::string_view desc;
        Lines want;
    } cases[] = {
        {GAME_MODES[0].desc, {"Brawl against bots alone."}},
        {GAME_MODES[1].desc, {"Fight against community", "drawings."}},
        {GAME_MODES[2].desc, {"1v1 PvP against a friend", "via Join Code (no bots)."}},
        {GAME_MODES[3].desc, {"Find online opponents for", "a 1v1 PvP brawler."}},
        {GAME_MODES[4].desc, {"Team up with a friend to", "survive waves of bots."}},
        {"", {}},
        // " " + 26 letters is 27 characters: still under 28; 27 letters are not.
        {"abcdefghijklmnopqrstuvwxyz", {"abcdefghijklmnopqrstuvwxyz"}},
        {"abcdefghijklmnopqrstuvwxyzA b", {"", "abcdefghijklmnopqrstuvwxyzA", "b"}},
        {"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk", {"aaaa bbbb cccc dddd eeee", "ffff gggg hhhh iiii jjjj", "kkkk"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrap_mode_desc(c.desc), c.want) << c.desc;
}

TEST_F(MainMenuTest, CardShowsOneDescriptionLineForSoloAndTwoForTheOthers) {
    // The card starts at y 110 and its text 90 below that, so the first line is looked for from y
    // 200 and the second from y 220. Strips 16 high leave 4 rows between them, which keeps the two
    // counts apart.
    const Rect second_line{80, 110 + 90 + 20, 230, 16};
    for (int m = 0; m < 5; ++m) {
        MenuView v;
        v.selected_mode = m;
        SurfacePtr s = drawn(v);
        // A lower bound with a colour tolerance is used for text, because the exact number of
        // inked pixels depends on the font and its smoothed edges.
        EXPECT_GT(count_near(s.get(), Rect{80, 200, 230, 16}, COL_DARK_GRAY, 25), 10) << m;
        const int second = count_near(s.get(), second_line, COL_DARK_GRAY, 25);
        // Only the solo text, 25 characters long, fits on one line. A count of exactly 0 shows
        // that nothing else is drawn in this grey where the second line would be.
        if (m == 0) {
            EXPECT_EQ(second, 0);
        } else {
            EXPECT_GT(second, 10) << m;
        }
    }
}

TEST_F(MainMenuTest, IllustrationInksByMode) {
    // This panel lies inside the mode card, below the description lines. Absent inks must count
    // exactly 0 in it, so any new decoration here in blue, red, orange or green can break a case.
    const Rect panel{80, 310, 230, 200};
    struct Case {
        int mode;
        std::vector<Color> present, absent;
    } cases[] = {
        {0, {COL_NEAR_BLACK}, {COL_BLUE, COL_RED, COL_ORANGE, COL_GREEN}},
        {1, {COL_BLUE, COL_RED}, {COL_ORANGE, COL_GREEN}},
        {2, {COL_NEAR_BLACK, COL_ORANGE, COL_RED}, {COL_BLUE, COL_GREEN}},
        {3, {COL_NEAR_BLACK, COL_ORANGE, COL_RED}, {COL_BLUE, COL_GREEN}},
        {4, {COL_BLUE, COL_GREEN}, {COL_ORANGE, COL_RED}},
    };
    for (const Case& c : cases) {
        MenuView v;
        v.selected_mode = c.mode;
        SurfacePtr s = drawn(v);
        for (Color k : c.present) EXPECT_GT(count_colour(s.get(), panel, k), 10) << c.mode;
        for (Color k : c.absent) EXPECT_EQ(count_colour(s.get(), panel, k), 0) << c.mode;
    }
}

TEST_F(MainMenuTest, ReadyButtonFillAndHover) {
    MenuView v;
    const Rect r = menu_ready_rect();
    EXPECT_EQ(r, (Rect{980, 595, 240, 65}));
    SurfacePtr s = drawn(v);
    // The two samples sit 10 pixels in from opposite corners, which keeps them off the border and
    // the label and shows that the fill spans the button.
    EXPECT_EQ(get_pixel(s.get(), r.x + 10, r.y + 10), READY_FILL);
    EXPECT_EQ(get_pixel(s.get(), r.right() - 10, r.bottom() - 10), READY_FILL);
    EXPECT_GT(count_near(s.get(), Rect{r.x + 60, r.y + 15, 120, 35}, COL_NEAR_BLACK, 20), 50) << "READY label";
    // White is the ink of the CANCEL label, so its absence shows that the idle button does not
    // draw that label.
    EXPECT_EQ(count_colour(s.get(), r, COL_WHITE), 0);

    v.mouse = Point{r.x + 5, r.y + 5};
    SurfacePtr h = drawn(v);
    EXPECT_EQ(get_pixel(h.get(), r.x + 10, r.y + 10), Color(255, 220, 50));
    // These areas come from the hovered draw just above, since drawn() replaces hits each time.
    EXPECT_EQ(hits.ready, r);
    EXPECT_EQ(hits.mode_card, (Rect{60, 110, 270, 480}));
    EXPECT_FALSE(hits.update_banner);
}

TEST_F(MainMenuTest, CancelWhileMatchmakingWithItsStatusLine) {
    const Rect r = menu_ready_rect();
    // The status strip covers y 570 to 587 and ends 7 pixels above the button's top at 595, so the
    // button's own colours do not enter the count.
    const Rect line{r.x, r.y - 25, 240, 18};
    for (const std::string state : {"searching", "hosting"}) {
        MenuView v;
        v.matchmaking_state = state;
        SurfacePtr s = drawn(v);
        EXPECT_EQ(get_pixel(s.get(), r.x + 10, r.y + 10), COL_RED) << state;
        EXPECT_GT(count_colour(s.get(), Rect{r.x + 50, r.y + 15, 140, 35}, COL_WHITE), 30) << "white CANCEL";
        EXPECT_GT(count_near(s.get(), line, state == "searching" ? COL_CYAN : COL_GREEN, 25), 20) << state;
        v.mouse = Point{r.centerx(), r.centery()};
        SurfacePtr h = drawn(v);
        EXPECT_EQ(get_pixel(h.get(), r.x + 10, r.y + 10), Color(255, 100, 100)) << state;
    }
    // A view left at its defaults must show neither status colour. The two counts are added, so a
    // single expectation covers both.
    MenuView idle;
    SurfacePtr s = drawn(idle);
    EXPECT_EQ(count_near(s.get(), line, COL_CYAN, 25) + count_near(s.get(), line, COL_GREEN, 25), 0);

    // The state decides first. A join code matters only while hosting, where dots stand in until
    // it is known, and the unreachable flag gives its message when idle but does not replace the
    // searching text.
    EXPECT_EQ(matchmaking_line("searching", std::nullopt), "SEARCHING FOR MATCH...");
    EXPECT_EQ(matchmaking_line("hosting", std::nullopt), "HOSTING... CODE: ...");
    EXPECT_EQ(matchmaking_line("hosting", std::string("2V4K0A")), "HOSTING... CODE: 2V4K0A");
    EXPECT_EQ(matchmaking_line("idle", std::string("2V4K0A")), "");
    // A search that could not read the topic says so until the next one starts.
    EXPECT_EQ(matchmaking_line("idle", std::nullopt, true), "CANNOT REACH MATCHMAKING");
    EXPECT_EQ(matchmaking_line("searching", std::nullopt, true), "SEARCHING FOR MATCH...");
    MenuView unreachable;
    // The matchmaking state stays at its default here, so the flag alone has to bring up the line.
    unreachable.matchmaking_unreachable = true;
    SurfacePtr told = drawn(unreachable);
    EXPECT_GT(count_near(told.get(), line, COL_RED, 25), 0) << "the line is drawn, in red";
}

TEST_F(MainMenuTest, UpdateBannerOnlyWhenAnnounced) {
    MenuView v;
    SurfacePtr s = drawn(v);
    // This point lies inside the band the banner would cover, y 680 to 719, and left of its text.
    // It must show plain background as long as nothing is announced.
    EXPECT_EQ(get_pixel(s.get(), 5, 700), COL_OFF_WHITE);
    v.update_available = true;
    v.latest_version = "1.0.60";
    SurfacePtr b = drawn(v);
    EXPECT_EQ(get_pixel(b.get(), 5, 700), Color(255, 235, 204));
    EXPECT_EQ(get_pixel(b.get(), 1275, 715), Color(255, 235, 204));
    // Two full rows would be 2560 pixels, and the bound of 2540 leaves room for 20 that differ.
    // The strip is five rows high so that the edge may lie on either side of y 680.
    EXPECT_GT(count_colour(b.get(), Rect{0, 678, 1280, 5}, COL_GOLD), 2 * 1270) << "2-pixel gold edge";
    EXPECT_GT(count_near(b.get(), Rect{300, 691, 680, 18}, Color(160, 100, 0), 30), 100) << "banner text";
    // The area is optional, so it has to be present before the next line dereferences it.
    ASSERT_TRUE(hits.update_banner);
    EXPECT_EQ(*hits.update_banner, (Rect{0, 680, 1280, 40}));
}

TEST_F(MainMenuTest, AStoreTheBrowserRefusedIsToldAtTheBottomAndAnUpdateGoesFirst) {
    MenuView v;
    v.storage_refused = true;
    SurfacePtr s = drawn(v);
    EXPECT_EQ(get_pixel(s.get(), 5, 700), Color(255, 226, 230));
    EXPECT_GT(count_colour(s.get(), Rect{0, 678, 1280, 5}, COL_RED), 2 * 1270) << "2-pixel red edge";
    EXPECT_GT(count_near(s.get(), Rect{60, 688, 1160, 24}, Color(180, 30, 50), 30), 300) << "the warning's text";
    EXPECT_EQ(count_near(s.get(), Rect{0, 684, 12, 36}, Color(180, 30, 50), 40), 0) << "the text stays off the edges";
    EXPECT_EQ(count_near(s.get(), Rect{1268, 684, 12, 36}, Color(180, 30, 50), 40), 0);
    EXPECT_FALSE(hits.update_banner) << "nothing to click";
    // Both flags are now set. The two banners share the same band, so only one of them can show.
    v.update_available = true;
    SurfacePtr u = drawn(v);
    EXPECT_EQ(get_pixel(u.get(), 5, 700), Color(255, 235, 204)) << "the update banner has the place";
}

TEST_F(MainMenuTest, ShowcaseDrawsTheCharacterOrAStickFigure) {
    // The middle of the showcase. A character image is scaled to 160 by 160 with its top left at
    // px - 80, py - 60, so its last column is px + 79 and its last row py + 99.
    const int px = 720, py = 370;
    MenuView v;
    SurfacePtr fig = drawn(v);
    EXPECT_GT(count_colour(fig.get(), Rect{px - 60, py - 45, 120, 130}, COL_NEAR_BLACK), 100) << "stick figure";
    EXPECT_EQ(get_pixel(fig.get(), px, py + 112), Color(225, 225, 235)) << "pedestal";
    EXPECT_EQ(get_pixel(fig.get(), px - 90, py + 145), COL_WHITE) << "name plate";
    EXPECT_GT(count_near(fig.get(), Rect{px - 100, py + 140, 200, 36}, COL_NEAR_BLACK, 20), 30) << "name";

    SurfacePtr red = make_filled_surface(40, 40, Color(250, 0, 0));
    // The view only borrows this raw pointer, so the surface has to stay alive through the draws
    // that use it.
    v.char_image = red.get();
    SurfacePtr c = drawn(v);
    EXPECT_EQ(get_pixel(c.get(), px - 79, py - 59), Color(250, 0, 0));
    EXPECT_EQ(get_pixel(c.get(), px + 79, py + 99), Color(250, 0, 0));
    EXPECT_NE(get_pixel(c.get(), px - 81, py - 59), Color(250, 0, 0)) << "160 wide from px - 80";
    EXPECT_NE(get_pixel(c.get(), px, py - 61), Color(250, 0, 0));
    EXPECT_EQ(count_colour(c.get(), Rect{px - 60, py - 45, 120, 130}, COL_NEAR_BLACK), 0) << "no stick figure";

    // A redrawn character shows at once, also when it is the same image object.
    fill(red.get(), Color(0, 0, 240));
    // A scaled copy remembered by the image's address alone would still be red here, so the draw
    // has to notice changed pixels.
    SurfacePtr again = drawn(v);
    EXPECT_EQ(get_pixel(again.get(), px, py), Color(0, 0, 240));
    SurfacePtr small = make_filled_surface(20, 20, Color(0, 120, 0));
    v.char_image = small.get();
    SurfacePtr other = drawn(v);
    EXPECT_EQ(get_pixel(other.get(), px, py), Color(0, 120, 0));
}

TEST_F(MainMenuTest, PetShowsFromArtPassLevelThirtyAndBobs) {
    const int px = 720, py = 370;
    SurfacePtr pet = make_filled_surface(30, 30, Color(0, 250, 0));
    MenuView v;
    v.pet_image = pet.get();
    // The pet is scaled from 30 by 30 to 70 by 70. The area is 10 rows taller than that, and the
    // exact count of 4900 shows the pet unclipped and in its pure colour.
    const Rect area{px + 90, py - 40, 70, 80};
    SurfacePtr low = drawn(v, 0, 29);
    EXPECT_EQ(count_colour(low.get(), area, Color(0, 250, 0)), 0);
    SurfacePtr at30 = drawn(v, 0, 30);
    EXPECT_EQ(count_colour(at30.get(), area, Color(0, 250, 0)), 70 * 70);
    EXPECT_EQ(get_pixel(at30.get(), px + 90, py - 40), Color(0, 250, 0));
    // tick 20: int(sin(1.6) * 8) = 7 pixels lower.
    SurfacePtr bob = drawn(v, 20, 30);
    // The top row moves from py - 40 to 7 below it, so offset 6 is still free of the pet. The last
    // row is 7 + 69 = 76 below the old top.
    EXPECT_NE(get_pixel(bob.get(), px + 100, py - 40 + 6), Color(0, 250, 0));
    EXPECT_EQ(get_pixel(bob.get(), px + 100, py - 40 + 7), Color(0, 250, 0));
    EXPECT_EQ(get_pixel(bob.get(), px + 100, py - 40 + 76), Color(0, 250, 0));
}

TEST_F(MainMenuTest, NavigationBarHasPlayActive) {
    MenuView v;
    SurfacePtr s = drawn(v);
    const Rect play = nav_tab_rect(1280, TAB_PLAY);
    EXPECT_EQ(get_pixel(s.get(), play.x + 8, play.y + 6), READY_FILL);
    EXPECT_EQ(get_pixel(s.get(), nav_tab_rect(1280, TAB_SHOP).x + 8, play.y + 6), COL_WHITE);
}

// With five modes the index wraps round: 6 - 5 = 1 and -1 + 5 = 4. In C++ -1 % 5 is -1, so a plain
// remainder would point before the first mode.
TEST_F(MainMenuTest, StrayModeIndexStillDrawsARealMode) {
    MenuView v;
    v.selected_mode = 6;  // shows mode 1, "AGAINST WORLD"
    SurfacePtr s = drawn(v);
    EXPECT_GT(count_colour(s.get(), Rect{80, 310, 230, 200}, COL_BLUE), 10);
    v.selected_mode = -1;  // mode 4, co-op
    SurfacePtr t = drawn(v);
    EXPECT_GT(count_colour(t.get(), Rect{80, 310, 230, 200}, COL_GREEN), 10);
}

}  // namespace
