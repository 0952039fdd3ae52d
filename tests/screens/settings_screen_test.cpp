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

namespace {

constexpr DisplaySettings DESKTOP{false, false, 2, false};

class SettingsScreen : public ::testing::Test {
protected:
    void SetUp() override { set_screen_size(1280, 720); }

    int profile(const std::string& color) {
        std::optional<int> id = db.create_profile("Ann", "60,120,255");
        EXPECT_TRUE(id);
        // Stored as written, also texts the game itself would never write.
        SqlStatement(StoreTestAccess::con(db), "UPDATE profiles SET display_color = ? WHERE id = ?").bind(1, color).bind(2, *id).run();
        return id.value_or(0);
    }
    SettingsRects draw(int pid, const DisplaySettings& display = DESKTOP) {
        return draw_settings(screen.get(), db, pid, 0, "Ann", 4, Point{-1, -1}, display);
    }
    // Pixels of `c` on the ring just around a swatch (where its outline goes).
    int outline_pixels(const Rect& r, Color c) const {
        int n = 0;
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
        for (size_t i = 0; i < rects.swatches.size(); ++i)
            if (outline_pixels(rects.swatches[i], COL_NEAR_BLACK) > 300) out.push_back(static_cast<int>(i));
        return out;
    }

    TempDir dir;
    DbLocations where = test_locations(dir, false);
    ProfileDB db{where};
    SurfacePtr screen = make_surface(1280, 720);
};

TEST_F(SettingsScreen, SwatchAndQualityGeometryAt1280) {
    const SettingsRects r = draw(profile("60,120,255"));
    ASSERT_EQ(r.swatches.size(), PROFILE_COLORS.size());
    for (size_t i = 0; i < r.swatches.size(); ++i) {
        EXPECT_EQ(r.swatches[i], (Rect{500 + 44 * static_cast<int>(i), 200, 36, 36}));
        const Color centre = get_pixel(screen.get(), r.swatches[i].centerx(), r.swatches[i].centery());
        EXPECT_EQ(centre, PROFILE_COLORS[i].rgb) << "swatch " << i;
    }
    EXPECT_EQ(r.swatches.front().x, 500);
    EXPECT_EQ(r.swatches.back().right(), 844);

    ASSERT_EQ(r.quality.size(), 4u);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(r.quality[static_cast<size_t>(g)], (Rect{500 + 72 * g, 425, 66, 34}));
    EXPECT_EQ(r.quality.front().x, 500);
    EXPECT_EQ(r.quality.back().right(), 782);
    EXPECT_EQ(r.mobile_controls, (Rect{500, 290, 280, 40}));
    EXPECT_EQ(r.fullscreen, (Rect{500, 350, 280, 40}));

    // The layout follows the width: the left column starts at W // 2 - 140.
    set_screen_size(1600, 720);
    SurfacePtr wide = make_surface(1600, 720);
    const SettingsRects w = draw_settings(wide.get(), db, 1, 0, "Ann", 4, Point{-1, -1}, DESKTOP);
    EXPECT_EQ(w.swatches.front().x, 660);
    EXPECT_EQ(w.quality.back().right(), 942);
    EXPECT_EQ(get_pixel(wide.get(), 678, 218), PROFILE_COLORS[0].rgb);
}

TEST_F(SettingsScreen, StoredColourMarksItsSwatchAndUnreadableTextCountsAsBlue) {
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
        SCOPED_TRACE("stored '" + c.stored + "'");
        const SettingsRects r = draw(profile(c.stored));
        EXPECT_EQ(marked(r), c.marked);
        EXPECT_EQ(selected_profile_swatch(c.stored),
                  c.marked.empty() ? std::nullopt : std::optional<int>(c.marked.front()));
        for (size_t i = 0; i < r.swatches.size(); ++i) {
            const bool is_marked = !c.marked.empty() && c.marked.front() == static_cast<int>(i);
            if (!is_marked) {
                EXPECT_GT(outline_pixels(r.swatches[i], COL_MID_GRAY), 100) << "thin grey outline " << i;
                EXPECT_EQ(outline_pixels(r.swatches[i], COL_NEAR_BLACK), 0) << i;
            }
        }
    }
}

TEST_F(SettingsScreen, SwitchesShowTheirStateAndFullScreenIsInertOnMobile) {
    const int pid = profile("60,120,255");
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
    EXPECT_FALSE(phone.fullscreen.has_value());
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
    for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE(g);
        const SettingsRects r = draw(pid, DisplaySettings{false, false, g, false});
        for (int k = 0; k < 4; ++k) {
            const Rect b = r.quality[static_cast<size_t>(k)];
            const Color face = get_pixel(screen.get(), b.x + 5, b.centery());
            EXPECT_EQ(face, k == g ? GRAPHICS_QUALITY_LEVELS[static_cast<size_t>(k)].color : COL_LIGHT_GRAY) << k;
            if (k != g) {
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
    const SettingsRects r = draw(4242);
    EXPECT_TRUE(r.swatches.empty());
    EXPECT_TRUE(r.quality.empty());
    EXPECT_FALSE(r.mobile_controls.has_value());
    EXPECT_FALSE(r.fullscreen.has_value());
    EXPECT_EQ(settings_hit(r, Point{510, 210}), std::nullopt);
    EXPECT_EQ(get_pixel(screen.get(), 518, 218), COL_OFF_WHITE);
    EXPECT_EQ(get_pixel(screen.get(), 505, 310), COL_OFF_WHITE);
}

TEST(ProfileColorText, StoredAsThreeComponentsWithCommas) {
    EXPECT_EQ(profile_color_text(PROFILE_COLORS[0].rgb), "60,120,255");
    EXPECT_EQ(profile_color_text(PROFILE_COLORS[7].rgb), "230,190,40");
    for (size_t i = 0; i < PROFILE_COLORS.size(); ++i)
        EXPECT_EQ(selected_profile_swatch(profile_color_text(PROFILE_COLORS[i].rgb)), static_cast<int>(i));
}

}  // namespace
