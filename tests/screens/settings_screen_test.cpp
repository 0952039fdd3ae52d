// The settings screen against a real profile store: the colour swatches and
// which one is marked, the switches, the quality buttons and their rectangles.
#include "screens/settings_screen.h"

#include <gtest/gtest.h>

#include "combat/tuning.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/palette.h"
#include "storage/sql_statement.h"
#include "storage/store_test_access.h"
#include "storage/storage_fixture.h"
#include "screens/screen_test_util.h"

#include <algorithm>

namespace {

// Positional order, as the switch tests below show: mobile controls on, full screen on, quality
// level, running on a phone or in the browser. Here both switches are off and level 2 is selected.
constexpr DisplaySettings DESKTOP{false, false, 2, false};

// Boxes are numbered action by action, with KEYS_PER_ACTION consecutive slots for each. The same
// number indexes `key_boxes`, goes into `ControlsView::waiting` and comes back in a KEY_BOX hit,
// so all three must keep this order.
constexpr int box_index(GameAction a, int slot) { return static_cast<int>(a) * KEYS_PER_ACTION + slot; }

class SettingsScreen : public ::testing::Test {
protected:
    // The screen size outlives a single test, and some tests leave it at another width, so it is
    // set again before each one.
    void SetUp() override { set_screen_size(1280, 720); }

    // Creates the profile with a valid colour first and then overwrites the column directly, which
    // lets a test store text such as "red". One test may call this many times, so the store has to
    // accept the name "Ann" again and give each row its own id.
    int profile(const std::string& color) {
        std::optional<int> id = db.create_profile("Ann", "60,120,255");
        // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a
        // function that returns void.
        EXPECT_TRUE(id);
        // Stored as written, also texts the game itself would never write.
        SqlStatement(StoreTestAccess::con(db), "UPDATE profiles SET display_color = ? WHERE id = ?").bind(1, color).bind(2, *id).run();
        return id.value_or(0);
    }
    // Every call paints on the same `screen`, so pixels of one frame must be checked before the
    // next draw. The point (-1, -1) lies outside the surface.
    SettingsRects draw(int pid, const DisplaySettings& display = DESKTOP) {
        return draw_settings(screen.get(), db, pid, 0, "Ann", 4, Point{-1, -1}, display);
    }
    // Pixels of `c` on the ring just around a swatch (where its outline goes).
    int outline_pixels(const Rect& r, Color c) const {
        int n = 0;
        // The ring covers a band on both sides of the swatch's edge. The outline is counted there,
        // while the swatch's own face in the middle is left out.
        const Rect outer = r.inflated(3), inner = r.inflated(-3);
        for (int y = outer.y; y < outer.bottom(); ++y)
            for (int x = outer.x; x < outer.right(); ++x)
                if (!inner.contains(x, y) && get_pixel(screen.get(), x, y) == c) ++n;
        return n;
    }
    // The swatches drawn with the thick dark outline (a 3-pixel outline covers
    // about 500 pixels of the ring, a 1-pixel one about 150).
    std::vector<int> marked(const SettingsRects& rects) const {
        std::vector<int> out;
        // The limit of 300 lies between the two outline widths. Around a 36x36 swatch a 3-pixel
        // frame would be 42*42 - 36*36 = 468 pixels and a 1-pixel frame 38*38 - 36*36 = 148.
        // Indices come out in rising order, so the result compares directly with an expected list.
        for (size_t i = 0; i < rects.swatches.size(); ++i)
            if (outline_pixels(rects.swatches[i], COL_NEAR_BLACK) > 300) out.push_back(static_cast<int>(i));
        return out;
    }

    // The order of these members matters: `where` is built from `dir` and `db` from `where`, and
    // destruction runs backwards, so the store goes before its directory. gtest builds a new
    // fixture for each test, so no profile carries over from one test to the next.
    TempDir dir;
    DbLocations where = test_locations(dir, false);
    ProfileDB db{where};
    SurfacePtr screen = make_surface(1280, 720);
};

TEST_F(SettingsScreen, SwatchAndQualityGeometryAt1280) {
    const SettingsRects r = draw(profile("60,120,255"));
    ASSERT_EQ(r.swatches.size(), PROFILE_COLORS.size());
    for (size_t i = 0; i < r.swatches.size(); ++i) {
        // Swatches are 36 wide with a gap of 8, hence the step of 44. The eighth starts at 500 +
        // 44 * 7 = 808 and ends at 808 + 36 = 844.
        EXPECT_EQ(r.swatches[i], (Rect{500 + 44 * static_cast<int>(i), 200, 36, 36}));
        const Color centre = get_pixel(screen.get(), r.swatches[i].centerx(), r.swatches[i].centery());
        EXPECT_EQ(centre, PROFILE_COLORS[i].rgb) << "swatch " << i;
    }
    EXPECT_EQ(r.swatches.front().x, 500);
    EXPECT_EQ(r.swatches.back().right(), 844);

    ASSERT_EQ(r.quality.size(), 4u);
    // Buttons are 66 wide with a gap of 6, hence the step of 72. The last one starts at 500 + 72 *
    // 3 = 716 and ends at 782.
    for (int g = 0; g < 4; ++g) EXPECT_EQ(r.quality[static_cast<size_t>(g)], (Rect{500 + 72 * g, 425, 66, 34}));
    EXPECT_EQ(r.quality.front().x, 500);
    EXPECT_EQ(r.quality.back().right(), 782);
    EXPECT_EQ(r.mobile_controls, (Rect{500, 290, 280, 40}));
    EXPECT_EQ(r.fullscreen, (Rect{500, 350, 280, 40}));

    // The layout follows the width: the left column starts at W // 2 - 140.
    set_screen_size(1600, 720);
    // The fixture's surface is only 1280 wide, so the wider layout needs one that matches the new
    // screen size.
    SurfacePtr wide = make_surface(1600, 720);
    // Profile 1 is the one created at the top of this test, the first row of a fresh store. At
    // this width the column starts at 1600 / 2 - 140 = 660, so everything moves right by 160: the
    // quality row ends at 782 + 160 = 942, and (678, 218) is the middle of the first swatch.
    const SettingsRects w = draw_settings(wide.get(), db, 1, 0, "Ann", 4, Point{-1, -1}, DESKTOP);
    EXPECT_EQ(w.swatches.front().x, 660);
    EXPECT_EQ(w.quality.back().right(), 942);
    EXPECT_EQ(get_pixel(wide.get(), 678, 218), PROFILE_COLORS[0].rgb);
}

TEST_F(SettingsScreen, StoredColourMarksItsSwatchAndUnreadableTextCountsAsBlue) {
    // Two outcomes must stay apart. Text that cannot be read as three whole numbers, such as "red"
    // or "60,120", falls back to swatch 0. Text that can be read but matches no swatch, such as
    // "1,2,3", marks nothing. A number too large for an integer belongs to the second group, and a
    // minus sign must not be dropped, or "-60,120,255" would count as blue.
    struct Case {
        std::string stored;
        std::vector<int> marked;
    } cases[] = {
        {"60,120,255", {0}},
        {"230,60,80", {1}},
        {"231,60,80", {}},  // not a swatch: nothing marked
        {"230,190,40", {7}},
        {" 40 , 200 ,220", {6}},
        {"red", {0}},
        {"", {0}},
        {"60,120", {0}},
        {"60,120,255,9", {0}},
        {"60.0,120,255", {0}},
        {"1,2,3", {}},
        {"316,60,80", {}},  // a number, just not a colour of the list
        {"99999999999999999999,1,1", {}},
        {"+60,120,255", {0}},
        {"-60,120,255", {}},
        {",,", {0}},
    };
    for (const Case& c : cases) {
        // The quotes make leading and trailing spaces visible in a failure message.
        SCOPED_TRACE("stored '" + c.stored + "'");
        const SettingsRects r = draw(profile(c.stored));
        EXPECT_EQ(marked(r), c.marked);
        // The lookup has to agree with what was painted. Each case lists at most one index, so
        // `front()` is the whole expected answer.
        EXPECT_EQ(selected_profile_swatch(c.stored),
                  c.marked.empty() ? std::nullopt : std::optional<int>(c.marked.front()));
        for (size_t i = 0; i < r.swatches.size(); ++i) {
            const bool is_marked = !c.marked.empty() && c.marked.front() == static_cast<int>(i);
            if (!is_marked) {
                EXPECT_GT(outline_pixels(r.swatches[i], COL_MID_GRAY), 100) << "thin grey outline " << i;
                // Zero, not merely below the limit of `marked`, so a faint or partial dark outline
                // on an unselected swatch fails too.
                EXPECT_EQ(outline_pixels(r.swatches[i], COL_NEAR_BLACK), 0) << i;
            }
        }
    }
}

TEST_F(SettingsScreen, SwitchesShowTheirStateAndFullScreenIsInertOnMobile) {
    const int pid = profile("60,120,255");
    // Each probe is 5 pixels in from the left edge and halfway down its 40-pixel button (290 + 20
    // and 350 + 20), so it reads the face and not the outline.
    const Point touch_probe{505, 310}, full_probe{505, 370};

    SettingsRects desk = draw(pid, DisplaySettings{true, false, 2, false});
    EXPECT_EQ(get_pixel(screen.get(), touch_probe.x, touch_probe.y), COL_GREEN) << "Mobile Controls: ON";
    EXPECT_EQ(get_pixel(screen.get(), full_probe.x, full_probe.y), COL_LIGHT_GRAY) << "Fullscreen (F11): OFF";
    EXPECT_EQ(settings_hit(desk, Point{640, 370}), (SettingsHit{SettingsHit::FULLSCREEN, 0}));
    EXPECT_EQ(settings_hit(desk, Point{640, 310}), (SettingsHit{SettingsHit::MOBILE_CONTROLS, 0}));

    // On a phone or in the browser the switch is drawn, but nothing answers a click on it.
    SettingsRects phone = draw(pid, DisplaySettings{false, true, 0, true});
    EXPECT_EQ(get_pixel(screen.get(), touch_probe.x, touch_probe.y), COL_LIGHT_GRAY);
    EXPECT_EQ(get_pixel(screen.get(), full_probe.x, full_probe.y), COL_GREEN) << "drawn as it is";
    // Being inert is expressed by the missing rectangle: the button is painted, but the hit test
    // has nothing to compare a click with.
    EXPECT_FALSE(phone.fullscreen.has_value());
    // The steps of 3 and 7 give 14 rows of 40 points across the whole button. ASSERT stops at the
    // first wrong point instead of reporting hundreds.
    for (int y = 350; y < 390; y += 3)
        for (int x = 500; x < 780; x += 7) ASSERT_EQ(settings_hit(phone, Point{x, y}), std::nullopt) << x << "," << y;
    EXPECT_EQ(settings_hit(phone, Point{640, 310}), (SettingsHit{SettingsHit::MOBILE_CONTROLS, 0}));

    // The switch label is white on green and dark grey on grey.
    auto has_white = [&](int y0) {
        for (int y = y0; y < y0 + 40; ++y)
            for (int x = 500; x < 780; ++x)
                if (get_pixel(screen.get(), x, y) == COL_WHITE) return true;
        return false;
    };
    EXPECT_TRUE(has_white(350));
    EXPECT_FALSE(has_white(290));
}

TEST_F(SettingsScreen, SelectedQualityButtonWearsItsColour) {
    const int pid = profile("60,120,255");
    // Tries all 16 pairs of selected level and button, so a button that keeps its colour after
    // another is chosen is caught as well.
    for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE(g);
        const SettingsRects r = draw(pid, DisplaySettings{false, false, g, false});
        for (int k = 0; k < 4; ++k) {
            const Rect b = r.quality[static_cast<size_t>(k)];
            const Color face = get_pixel(screen.get(), b.x + 5, b.centery());
            EXPECT_EQ(face, k == g ? GRAPHICS_QUALITY_LEVELS[static_cast<size_t>(k)].color : COL_LIGHT_GRAY) << k;
            if (k != g) {
                // The pixel at `b.x` is the outline itself, while the one at `b.x + 5` above is
                // the face.
                EXPECT_EQ(get_pixel(screen.get(), b.x, b.centery()), COL_MID_GRAY) << "thin plain outline";
            }
        }
    }
    // A level outside 0..3 marks no button.
    const SettingsRects r = draw(pid, DisplaySettings{false, false, 7, false});
    for (const Rect& b : r.quality) EXPECT_EQ(get_pixel(screen.get(), b.x + 5, b.centery()), COL_LIGHT_GRAY);
}

TEST_F(SettingsScreen, ClicksHitInTheFrameLoopsOrder) {
    const SettingsRects r = draw(profile("60,120,255"));
    // The points sit on both sides of each edge, because a rectangle includes its left and top
    // edge but not its right and bottom one. Swatch 0 spans x 500 to 535, so 535 hits, 536 falls
    // in the gap, and 544 is the first column of swatch 1. Controls without an index report 0.
    struct Case {
        Point at;
        std::optional<SettingsHit> hit;
    } cases[] = {
        {{500, 200}, SettingsHit{SettingsHit::SWATCH, 0}},
        {{535, 235}, SettingsHit{SettingsHit::SWATCH, 0}},
        {{536, 210}, std::nullopt},
        {{544, 210}, SettingsHit{SettingsHit::SWATCH, 1}},
        {{843, 235}, SettingsHit{SettingsHit::SWATCH, 7}},
        {{844, 210}, std::nullopt},
        {{499, 210}, std::nullopt},
        {{500, 236}, std::nullopt},
        {{779, 329}, SettingsHit{SettingsHit::MOBILE_CONTROLS, 0}},
        {{780, 300}, std::nullopt},
        {{500, 350}, SettingsHit{SettingsHit::FULLSCREEN, 0}},
        {{565, 458}, SettingsHit{SettingsHit::QUALITY, 0}},
        {{566, 440}, std::nullopt},
        {{572, 425}, SettingsHit{SettingsHit::QUALITY, 1}},
        {{781, 458}, SettingsHit{SettingsHit::QUALITY, 3}},
        {{782, 440}, std::nullopt},
        {{640, 459}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(settings_hit(r, c.at), c.hit) << c.at.x << "," << c.at.y;
}

TEST_F(SettingsScreen, WithoutAProfileOnlyTheTitleIsDrawnAndNothingIsClickable) {
    // The store is empty in this test, so no profile has this id.
    const SettingsRects r = draw(4242);
    EXPECT_TRUE(r.swatches.empty());
    EXPECT_TRUE(r.quality.empty());
    EXPECT_FALSE(r.mobile_controls.has_value());
    EXPECT_FALSE(r.fullscreen.has_value());
    EXPECT_EQ(settings_hit(r, Point{510, 210}), std::nullopt);
    // These two points are the middle of the first swatch and the face of the mobile controls
    // switch when a profile exists. Background colour here shows that neither was painted.
    EXPECT_EQ(get_pixel(screen.get(), 518, 218), COL_OFF_WHITE);
    EXPECT_EQ(get_pixel(screen.get(), 505, 310), COL_OFF_WHITE);
}

TEST(ProfileColorText, StoredAsThreeComponentsWithCommas) {
    EXPECT_EQ(profile_color_text(PROFILE_COLORS[0].rgb), "60,120,255");
    EXPECT_EQ(profile_color_text(PROFILE_COLORS[7].rgb), "230,190,40");
    // A round trip: the text written for a swatch must select that same swatch when read back.
    // This also fails if two entries of the list share a colour, since both texts would then
    // select one index.
    for (size_t i = 0; i < PROFILE_COLORS.size(); ++i)
        EXPECT_EQ(selected_profile_swatch(profile_color_text(PROFILE_COLORS[i].rgb)), static_cast<int>(i));
}

// ---- The Controls section ----

class ControlsSection : public SettingsScreen {
protected:
    // Replaces the fixture's `screen` with a surface of the requested width, so the pixel helpers
    // read the latest frame. Set `pid_` to an existing profile first, as the screen draws no
    // controls for an unknown one.
    SettingsRects draw_controls(const ControlsView& view, int width = 1280) {
        set_screen_size(width, 720);
        screen = make_surface(width, 720);
        return draw_settings(screen.get(), db, pid_, 0, "Ann", 4, Point{-1, -1}, DESKTOP, view);
    }
    // Whether every pixel of `area` is the screen's background.
    bool blank(const Rect& area) const {
        // One pixel of another colour makes this false. An area with no width or height counts as
        // blank, since 0 == 0.
        return count_colour(screen.get(), area, COL_OFF_WHITE) == area.w * area.h;
    }
    int pid_ = 0;
};

TEST_F(ControlsSection, FitsBesideTheProfileColumnWithoutClippingAtEveryWidth) {
    pid_ = profile("60,120,255");
    ControlsView view;
    // The longest lines it shows: a refusal over two lines and a long pad name.
    view.message = "Escape always pauses and goes back; use the second box to add a key";
    view.message_refused = true;
    view.pad_name = "A Very Long Gamepad Name From Some Maker Inc.";
    for (int width : {960, 1280, 1600}) {
        SCOPED_TRACE(width);
        const SettingsRects r = draw_controls(view, width);
        ASSERT_EQ(r.key_boxes.size(), static_cast<size_t>(GAME_ACTION_COUNT * KEYS_PER_ACTION));
        ASSERT_TRUE(r.reset_keys);
        // Each extreme starts at the opposite end, so the first box already replaces it.
        int left = width, right = 0, bottom = 0;
        for (const Rect& b : r.key_boxes) {
            left = std::min(left, b.x);
            right = std::max(right, b.right());
            bottom = std::max(bottom, b.bottom());
            // Boxes are compared by address to skip the pair of a box with itself, which would
            // always overlap.
            for (const Rect& other : r.key_boxes) EXPECT_TRUE(&b == &other || !b.intersects(other));
        }
        EXPECT_LE(right, width - 40);
        EXPECT_LT(bottom, r.reset_keys->y);
        // The profile column ends well before the section's labels (at left - 104).
        const Rect section{left - 104, 95, right - (left - 104), 720 - 95};
        for (const Rect& s : r.swatches) EXPECT_FALSE(s.intersects(section));
        for (const Rect& q : r.quality) EXPECT_FALSE(q.intersects(section));
        EXPECT_FALSE(r.mobile_controls->intersects(section));
        // A gutter of background between the two (no text crosses it) and at the right edge.
        EXPECT_TRUE(blank(Rect{section.x - 16, 62, 12, 720 - 62 - 40})) << "gutter at " << section.x - 16;
        EXPECT_TRUE(blank(Rect{width - 38, 62, 38, 720 - 62}));
        // The message is looked for in the 40 rows under the reset button. Matching near red is
        // needed because smoothed glyph edges blend with the background.
        EXPECT_GT(count_near(screen.get(), Rect{section.x, r.reset_keys->bottom(), section.w, 40}, COL_RED), 20)
            << "the refusal is drawn in red";
    }
}

TEST_F(ControlsSection, BoxesShowTheKeysTheWaitingBoxAndTheFixedEscape) {
    pid_ = profile("60,120,255");
    ControlsView view;
    view.keys.bind(GameAction::super, 1, SDL_SCANCODE_KP_MEMSUBTRACT);  // "Keypad MemSubtract": a long name
    // Only one box can wait for a key at a time, and it is named by its index, not by action and
    // slot.
    view.waiting = box_index(GameAction::hyper, 0);
    const SettingsRects r = draw_controls(view);
    const Rect waiting = r.key_boxes.at(static_cast<size_t>(*view.waiting));
    EXPECT_EQ(get_pixel(screen.get(), waiting.x + 4, waiting.centery()), Color(255, 204, 0));
    const Rect escape = r.key_boxes.at(static_cast<size_t>(box_index(GameAction::pause, 0)));
    EXPECT_EQ(get_pixel(screen.get(), escape.x + 4, escape.centery()), COL_LIGHT_GRAY);
    // Every box has its key's text inside it, the long name too.
    for (size_t i = 0; i < r.key_boxes.size(); ++i) {
        // Shrinking the box keeps its outline out of the count, so a dark frame cannot pass for
        // text.
        const Rect b = r.key_boxes[i].inflated(-3);
        // Key text may be near black or grey, so both are counted together. More than 3 matching
        // pixels is enough to show that something was written.
        EXPECT_GT(count_near(screen.get(), b, COL_NEAR_BLACK, 60) + count_near(screen.get(), b, COL_GRAY, 30), 3) << i;
    }
    const Rect longest = r.key_boxes.at(static_cast<size_t>(box_index(GameAction::super, 1)));
    // Nothing may be painted between this box and the right edge of the screen, so a name too long
    // for its box would show up here.
    EXPECT_TRUE(blank(Rect{longest.right() + 1, longest.y, 1280 - longest.right() - 1, longest.h}));

    // Clicks: the boxes by index, then the reset button.
    EXPECT_EQ(settings_hit(r, Point{waiting.centerx(), waiting.centery()}),
              (SettingsHit{SettingsHit::KEY_BOX, *view.waiting}));
    EXPECT_EQ(settings_hit(r, Point{r.key_boxes[0].x, r.key_boxes[0].y}), (SettingsHit{SettingsHit::KEY_BOX, 0}));
    // `right()` is one past the last column of the box, so this is the first pixel of the gap.
    EXPECT_EQ(settings_hit(r, Point{r.key_boxes[0].right(), r.key_boxes[0].y}), std::nullopt) << "the gap between boxes";
    EXPECT_EQ(settings_hit(r, Point{r.reset_keys->centerx(), r.reset_keys->centery()}),
              (SettingsHit{SettingsHit::RESET_KEYS, 0}));
}

}  // namespace
