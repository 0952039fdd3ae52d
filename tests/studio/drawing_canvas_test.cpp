/*
 * Drives the drawing studio with made-up mouse, wheel and key events and checks pixels, stored
 * rows and undo steps. DrawingCanvas turns screen events into changes of its LockerModel, which
 * holds six square pictures, the trigger scripts and a history per picture; the tests act through
 * either one and read the result from the model. The first group runs without a store, the second
 * loads, saves and trades lockers through a real database, and the third walks the histories back
 * and forth. Screen points depend on the active tab and the level, so they are worked out from the
 * canvas's current frame right before use.
 */
#include "studio/drawing_canvas.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "platform/surface.h"
#include "storage/sprite_codec.h"
#include "storage/sql_statement.h"
#include "storage/store_test_access.h"
#include "studio_test_util.h"

using namespace studio_test;

namespace {

// Must equal palette colour 1, because the brush test picks that index and expects this colour.
constexpr Color RED{230, 60, 80};
constexpr Color INK{20, 20, 25};  // palette colour 0

Color at(const DrawingCanvas& c, int slot, int x, int y) { return get_pixel(c.model().picture(slot), x, y); }

// Screen position of a canvas point on the active picture.
Point scr(const DrawingCanvas& c, int x, int y) {
    // The frame follows the active tab, so a point worked out before a tab change is wrong after
    // it.
    const Rect f = c.frame();
    return Point{f.x + x, f.y + y};
}

// Clicks tab `tab`'s button.
void click_tab(DrawingCanvas& c, int tab) {
    // Presses 5 pixels inside the corner and lets go again, so no button stays held for the events
    // that follow.
    const Rect r = c.layout().tabs[static_cast<size_t>(tab)].rect;
    c.handle_event(mouse_down(r.x + 5, r.y + 5));
    c.handle_event(mouse_up(r.x + 5, r.y + 5));
}

// The smallest brush and eraser radius (2).
void smallest_brush(DrawingCanvas& c) { c.handle_event(wheel(-100)); }

}  // namespace

// The canvases of this group get neither a store nor a profile, so their pictures start blank and
// nothing is saved.
class CanvasModel : public StudioTest {};

TEST_F(CanvasModel, SlotSidesLocksAndToolsFollowTheLevel) {
    // The rows sit around the levels where something changes. From 1 to 5 the first slot grows
    // from 140 to 220 and the palette from 6 to 11; by 7 the second slot reaches 100 and the brush
    // 25. Levels 9 and 10 differ only in tab 2, which shows that it opens exactly at 10. Tabs 0, 1
    // and 7 are open throughout.
    struct Case {
        int level;
        std::array<int, 6> sides;
        size_t colors;
        int max_brush;
        std::array<bool, 8> unlocked;
    } cases[] = {
        {1, {140, 60, 100, 120, 80, 80}, 6, 15, {true, true, false, false, false, false, false, true}},
        {5, {220, 60, 100, 120, 80, 80}, 11, 15, {true, true, false, false, false, false, false, true}},
        {7, {220, 100, 100, 120, 80, 80}, 11, 25, {true, true, false, false, false, false, false, true}},
        {9, {220, 100, 100, 120, 80, 80}, 11, 25, {true, true, false, false, false, false, false, true}},
        {10, {220, 100, 100, 120, 80, 80}, 11, 25, {true, true, true, false, false, false, false, true}},
        {20, {220, 100, 100, 120, 80, 80}, 17, 40, {true, true, true, true, false, false, false, true}},
        {30, {220, 100, 100, 120, 80, 80}, 17, 40, {true, true, true, true, true, true, true, true}},
    };
    for (const Case& k : cases) {
        DrawingCanvas c(k.level, nullptr, std::nullopt);
        const LockerModel& m = c.model();
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(m.picture(i)) << k.level;
            EXPECT_EQ(m.picture(i)->w, k.sides[i]) << "level " << k.level << " slot " << i;
            EXPECT_EQ(m.picture(i)->h, k.sides[i]);
            EXPECT_EQ(opaque_count(m.picture(i)), 0);
            // All four channels are zero, not just alpha, so a blank pixel has one exact value to
            // compare with.
            EXPECT_EQ(get_pixel(m.picture(i), 0, 0), Color(0, 0, 0, 0));
        }
        EXPECT_EQ(m.colors().size(), k.colors);
        EXPECT_EQ(m.max_brush(), k.max_brush);
        std::array<bool, 8> unlocked{};
        for (int t = 0; t < 8; ++t) unlocked[static_cast<size_t>(t)] = c.tab_unlocked(t);
        EXPECT_EQ(unlocked, k.unlocked) << k.level;
        EXPECT_EQ(c.active_tab(), 0);
        EXPECT_EQ(m.brush_size(), 6);
        EXPECT_EQ(m.color_index(), 0);
        EXPECT_FALSE(m.drawing());
        EXPECT_FALSE(m.erasing());
        EXPECT_FALSE(m.last_point());
    }
}

TEST_F(CanvasModel, FrameHangsAroundTheScreenCentreBySide) {
    // All the corners below belong to squares around the point (560, 370). A side of 220 gives 560
    // - 110 = 450 and 370 - 110 = 260; a side of 80 gives 520 and 330. Level 30 is used because
    // every tab is open there, and a click can reach each one.
    DrawingCanvas c(30, nullptr, std::nullopt);
    // slot -> top-left at 1280 x 720 (tab 6 and 7 use the 200 square)
    const std::pair<int, Point> cases[] = {{0, {450, 260}}, {1, {510, 320}}, {2, {510, 320}}, {3, {500, 310}},
                                           {4, {520, 330}}, {5, {520, 330}}, {6, {460, 270}}, {7, {460, 270}}};
    for (auto [tab, corner] : cases) {
        click_tab(c, tab);
        ASSERT_EQ(c.active_tab(), tab);
        const Rect f = c.frame();
        EXPECT_EQ(Point(f.x, f.y), corner) << tab;
        // Turning a screen point into a picture point just takes the frame's corner away, the
        // reverse of what scr does.
        EXPECT_EQ(c.to_canvas(Point{f.x + 3, f.y + 7}), Point(3, 7));
        // Tabs 6 and 7 have a frame but no picture, so code that draws on the active tab must
        // expect null.
        EXPECT_EQ(c.model().picture(c.active_tab()) != nullptr, tab < 6);
    }
    // At level 1 the slots are smaller but keep the same centre: 490 + 70 and 530 + 30 are both
    // 560.
    DrawingCanvas small(1, nullptr, std::nullopt);
    EXPECT_EQ(small.frame(), Rect(490, 300, 140, 140));
    click_tab(small, 1);
    EXPECT_EQ(small.frame(), Rect(530, 340, 60, 60));
}

TEST_F(CanvasModel, PressWithoutMotionLeavesOneDotOfTheBrushRadius) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    // The press itself paints. A click without any motion would otherwise leave nothing on the
    // picture.
    const Point p = scr(c, 70, 70);
    c.handle_event(mouse_down(p.x, p.y));
    EXPECT_TRUE(c.model().drawing());
    EXPECT_EQ(c.model().last_point(), Point(70, 70));  // in pixels of the picture
    EXPECT_EQ(at(c, 0, 70, 70), INK);
    EXPECT_EQ(at(c, 0, 76, 70), INK);  // radius 6
    EXPECT_EQ(at(c, 0, 64, 70), INK);
    EXPECT_EQ(at(c, 0, 70, 76), INK);
    EXPECT_EQ(at(c, 0, 77, 70).a, 0);
    // This point lies 5 across and 5 down from the centre: 25 + 25 = 50 is more than 6 x 6 = 36,
    // so it is outside the disc although it is inside the square around it.
    EXPECT_EQ(at(c, 0, 75, 75).a, 0);  // outside the disc's round edge
    c.handle_event(mouse_up(p.x, p.y));
    // Letting go also forgets the last point, so the next stroke cannot be joined to this one.
    EXPECT_FALSE(c.model().drawing());
    EXPECT_FALSE(c.model().last_point());
}

TEST_F(CanvasModel, BrushStrokeIsALineTwiceTheRadiusWide) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    c.model().set_color(1);
    stroke(c, scr(c, 20, 20), scr(c, 100, 20), 2);
    // With radius 6 around row 20 the stroke covers rows 14 to 26, and row 27 is the first one
    // below it left blank.
    for (int x = 20; x <= 100; x += 5) {
        EXPECT_EQ(at(c, 0, x, 20), RED) << x;
        EXPECT_EQ(at(c, 0, x, 26), RED) << x;
        EXPECT_EQ(at(c, 0, x, 14), RED) << x;
        EXPECT_EQ(at(c, 0, x, 27).a, 0) << x;
    }
    // Every painted pixel is the palette colour at full opacity: no blending.
    for (uint32_t px : pixels_of(c.model().picture(0))) ASSERT_TRUE(px == 0 || (px >> 24) == 255);
}

TEST_F(CanvasModel, StrokeLeavingTheFrameIsNotJoinedAcrossTheGap) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    const Rect f = c.frame();
    c.handle_event(mouse_down(f.x + 10, f.y + 100));
    c.handle_event(mouse_move(f.x - 10, f.y + 100));  // out
    // Leaving the frame drops the last point while the button is still held; this is what keeps
    // the two parts of the stroke apart.
    EXPECT_FALSE(c.model().last_point());
    c.handle_event(mouse_move(f.x + 130, f.y + 100));  // back in: nothing painted yet
    EXPECT_EQ(at(c, 0, 130, 100).a, 0);
    // The sample at 130 only gave the stroke a new starting point. This one has a point to join
    // to, so painting goes on from here.
    c.handle_event(mouse_move(f.x + 134, f.y + 100));
    c.handle_event(mouse_up(f.x + 134, f.y + 100));
    EXPECT_EQ(at(c, 0, 10, 100), INK);
    EXPECT_EQ(at(c, 0, 132, 100), INK);
    // The first dot sits at x = 10 and reaches 16, and the second part starts at 130 and reaches
    // back to 124. Columns 17 to 123 lie between them and must stay blank.
    for (int x = 17; x <= 123; ++x) ASSERT_EQ(at(c, 0, x, 100).a, 0) << x;
}

TEST_F(CanvasModel, EraserStampsDiscsOnlyAtMotionSamples) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    // The picture is filled first, since erasing on a blank one could not be seen.
    fill(c.model().picture(0), RED);
    const Point p = scr(c, 70, 70);
    c.handle_event(mouse_down(p.x, p.y, SDL_BUTTON_RIGHT));
    EXPECT_TRUE(c.model().erasing());
    EXPECT_EQ(opaque_count(c.model().picture(0)), 140 * 140);  // the press erases nothing
    c.handle_event(mouse_move(scr(c, 30, 70).x, scr(c, 30, 70).y));
    c.handle_event(mouse_move(scr(c, 110, 70).x, scr(c, 110, 70).y));
    // The release comes at the screen corner, far outside the frame, and must still end the
    // erasing.
    c.handle_event(mouse_up(0, 0, SDL_BUTTON_RIGHT));
    EXPECT_FALSE(c.model().erasing());
    EXPECT_EQ(at(c, 0, 30, 70), Color(0, 0, 0, 0));
    // The disc around 30 has radius 6, so column 36 is its last erased pixel and column 37,
    // checked below, is the first one kept.
    EXPECT_EQ(at(c, 0, 36, 70), Color(0, 0, 0, 0));
    EXPECT_EQ(at(c, 0, 110, 70), Color(0, 0, 0, 0));
    EXPECT_EQ(at(c, 0, 70, 70), RED);  // no joining line
    EXPECT_EQ(at(c, 0, 37, 70), RED);
}

TEST_F(CanvasModel, WithBothButtonsHeldMotionErases) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    fill(c.model().picture(0), RED);
    // The left press paints its dot at once, before the right button is down. From the second
    // press on, motion follows the eraser's rules.
    c.handle_event(mouse_down(scr(c, 30, 30).x, scr(c, 30, 30).y));
    c.handle_event(mouse_down(scr(c, 30, 30).x, scr(c, 30, 30).y, SDL_BUTTON_RIGHT));
    c.handle_event(mouse_move(scr(c, 100, 30).x, scr(c, 100, 30).y));
    EXPECT_EQ(at(c, 0, 100, 30).a, 0);
    // Column 65 is halfway between the two samples. It would be ink if the brush had drawn its
    // line, and blank if the eraser had joined its discs.
    EXPECT_EQ(at(c, 0, 65, 30), RED);
    EXPECT_EQ(at(c, 0, 30, 30), INK);  // the dot of the left press
}

TEST_F(CanvasModel, WheelChangesTheRadiusWithinItsLimits) {
    // Each notch adds one to the starting radius of 6, and the limits apply at every step. The
    // notches -3, -1, -1 give 3, 2 and again 2; the notches -2, 5 give 4 and then 9. The lower
    // limit is 2 at every level, while the upper one is the level's largest brush.
    struct Case {
        int level;
        std::vector<int> notches;
        int radius;
    } cases[] = {
        {1, {3}, 9}, {1, {100}, 15}, {1, {-100}, 2}, {1, {-3, -1, -1}, 2}, {7, {100}, 25}, {15, {100}, 40}, {15, {-2, 5}, 9},
    };
    for (const Case& k : cases) {
        DrawingCanvas c(k.level, nullptr, std::nullopt);
        for (int n : k.notches) c.handle_event(wheel(n));
        EXPECT_EQ(c.model().brush_size(), k.radius) << k.level;
    }
    DrawingCanvas c(1, nullptr, std::nullopt);
    // With the flipped direction SDL reports the turn with the opposite sign. The canvas turns it
    // back, so 2 counts as -2 and the radius goes from 6 to 4.
    SDL_Event flipped = wheel(2);
    flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    c.handle_event(flipped);
    EXPECT_EQ(c.model().brush_size(), 4);
}

TEST_F(CanvasModel, KeyCClearsOnlyTheActivePicture) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    fill(c.model().picture(0), RED);
    fill(c.model().picture(1), RED);
    // Ctrl is held here while other tests press the bare key; both clear the picture.
    c.handle_event(key(SDLK_c, KMOD_LCTRL));
    EXPECT_EQ(opaque_count(c.model().picture(0)), 0);
    EXPECT_EQ(opaque_count(c.model().picture(1)), 60 * 60);
}

TEST_F(CanvasModel, MatchSizeGettersAndLockedSlots) {
    // The getters give pictures at match size, which does not follow the studio side: the first
    // slot is 140 wide at level 1 and 220 at level 9, and comes out as 44 both times. Only the
    // lock depends on the level.
    struct Case {
        int level;
        std::array<int, 6> sides;  // 0 = absent
    } cases[] = {
        {1, {44, 22, 0, 0, 0, 0}},
        {9, {44, 22, 0, 0, 0, 0}},
        {10, {44, 22, 26, 0, 0, 0}},
        {20, {44, 22, 26, 30, 0, 0}},
        {30, {44, 22, 26, 30, 44, 28}},
    };
    for (const Case& k : cases) {
        DrawingCanvas c(k.level, nullptr, std::nullopt);
        // The locked slots are painted too, so a missing result below comes from the lock and not
        // from a blank picture.
        for (int i = 0; i < 6; ++i) fill(c.model().picture(i), RED);
        const LockerModel& m = c.model();
        // The order is that of the slot numbers, so got[i] belongs to picture(i) and sides[i].
        SurfacePtr got[] = {m.get_char(), m.get_proj(), m.get_super(), m.get_hyper(), m.get_accessory(), m.get_pet()};
        for (int i = 0; i < 6; ++i) {
            if (k.sides[i] == 0) {
                EXPECT_FALSE(got[i]) << k.level << " " << i;
                continue;
            }
            ASSERT_TRUE(got[i]) << k.level << " " << i;
            EXPECT_EQ(got[i]->w, k.sides[i]);
            EXPECT_EQ(got[i]->h, k.sides[i]);
            EXPECT_EQ(get_pixel(got[i].get(), k.sides[i] / 2, k.sides[i] / 2), RED);
        }
    }
}

// ---- Loading and saving ----

class CanvasStore : public StudioTest {
protected:
    // Googletest builds a new fixture for every test, so rows written by one test are not seen by
    // the next.
    StudioDb s;
    // Writes the text straight into the table, past the store's own saving, so that a test can
    // plant text that is not valid JSON.
    void put_setting(const std::string& text) {
        SqlStatement q(StoreTestAccess::con(*s.db), "INSERT OR REPLACE INTO settings (profile_id, key, value) VALUES (?, 'active_scripts', ?)");
        q.bind(1, s.pid).bind(2, text).run();
    }
    // The insert names no columns and so depends on the table's order: profile, slot, picture
    // text.
    void put_art(const std::string& slot, const std::string& text) {
        SqlStatement q(StoreTestAccess::con(*s.db), "INSERT OR REPLACE INTO drawn_art VALUES (?, ?, ?)");
        q.bind(1, s.pid).bind(2, slot).bind(3, text).run();
    }
    // Returns the text as it is stored, undecoded, so that a test can also check that a broken
    // entry was left alone.
    std::string stored_art(const std::string& slot) const {
        return s.q("SELECT art_data FROM drawn_art WHERE profile_id = " + std::to_string(s.pid) + " AND art_type = '" + slot + "'");
    }
};

TEST_F(CanvasStore, SavedArtFillsItsSlotAtAnyLevel) {
    ASSERT_GT(s.pid, 0);
    SurfacePtr red = make_filled_surface(140, 140, RED);
    ASSERT_TRUE(s.db->save_art(s.pid, "char", red.get()));
    // A single pixel at two different coordinates shows more than a filled square: scaling would
    // spread or lose it, and swapped axes would move it.
    SurfacePtr dot = make_surface(80, 80);
    set_pixel(dot.get(), 5, 6, RED);
    ASSERT_TRUE(s.db->save_art(s.pid, "pet", dot.get()));

    DrawingCanvas c(5, s.db.get(), s.pid);
    ASSERT_EQ(c.model().picture(0)->w, 220);
    // The saved picture is 140 wide and the slot 220, so it is scaled up. The two corners and the
    // full count show that no blank border is left.
    EXPECT_EQ(at(c, 0, 0, 0), RED);
    EXPECT_EQ(at(c, 0, 219, 219), RED);
    EXPECT_EQ(opaque_count(c.model().picture(0)), 220 * 220);
    // A picture of the slot's own size is taken pixel for pixel, also while locked.
    EXPECT_EQ(at(c, 5, 5, 6), RED);
    EXPECT_EQ(opaque_count(c.model().picture(5)), 1);
    // The starter projectile of a new profile.
    EXPECT_GT(opaque_count(c.model().picture(1)), 0);
}

TEST_F(CanvasStore, SaveAllWritesSixSlotsAndTheScripts) {
    DrawingCanvas c(1, s.db.get(), s.pid);
    // Empties the active picture first, so the stroke is checked without anything the new profile
    // may have brought along.
    c.handle_event(key(SDLK_c));
    stroke(c, scr(c, 20, 20), scr(c, 100, 20));
    fill(c.model().picture(4), RED);  // a locked slot is saved too
    // The scripts are set in a different order from the one they are stored in; the text checked
    // below has a fixed order of its own.
    c.model().set_script("ON KILL", "RAGE MODE");
    c.model().set_script("ON SHOOT", "TRIPLE SHOT");
    ASSERT_TRUE(c.save_all());

    const std::string where = " FROM drawn_art WHERE profile_id = " + std::to_string(s.pid);
    EXPECT_EQ(s.q("SELECT group_concat(art_type, ',') FROM (SELECT art_type" + where + " ORDER BY art_type)"),
              "accessory,char,hyper,pet,proj,super");
    const std::pair<const char*, int> sides[] = {{"char", 140}, {"proj", 60}, {"super", 100}, {"hyper", 120}, {"accessory", 80}, {"pet", 80}};
    for (auto [slot, side] : sides) {
        SurfacePtr img = b64_to_surface(stored_art(slot));
        ASSERT_TRUE(img) << slot;
        EXPECT_EQ(img->w, side) << slot;
    }
    EXPECT_EQ(get_pixel(b64_to_surface(stored_art("char")).get(), 60, 20), INK);
    EXPECT_EQ(get_pixel(b64_to_surface(stored_art("accessory")).get(), 40, 40), RED);
    // The exact text counts here. The triggers come in the order shown, not the alphabetical one a
    // plain json object would give, and a space follows each colon and comma.
    EXPECT_EQ(s.q("SELECT value FROM settings WHERE profile_id = " + std::to_string(s.pid) + " AND key = 'active_scripts'"),
              R"({"ON SHOOT": "TRIPLE SHOT", "ON HIT": "NONE", "ON KILL": "RAGE MODE", "ALWAYS": "NONE"})");

    // A new studio shows exactly what was saved.
    DrawingCanvas again(1, s.db.get(), s.pid);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pixels_of(again.model().picture(i)), pixels_of(c.model().picture(i))) << i;
    EXPECT_EQ(again.model().scripts(), c.model().scripts());
}

TEST_F(CanvasStore, WithoutAStoreNothingIsReadOrWritten) {
    // Store and profile are both needed. This canvas lacks the first and the next one the second;
    // either way the pictures stay blank and saving reports false.
    DrawingCanvas c(1, nullptr, s.pid);
    EXPECT_EQ(opaque_count(c.model().picture(0)), 0);
    EXPECT_FALSE(c.save_all());
    DrawingCanvas d(1, s.db.get(), std::nullopt);
    EXPECT_EQ(opaque_count(d.model().picture(0)), 0);
    fill(d.model().picture(0), RED);
    EXPECT_FALSE(d.save_all());
    // A save that works writes all six slots, so a row for this one would give away a write that
    // should not have happened.
    EXPECT_EQ(s.q("SELECT count(*) FROM drawn_art WHERE art_type = 'super'"), "0");
}

TEST_F(CanvasStore, StoredScriptsKeepOnlyTriggerEntries) {
    const std::string all_none = R"({"ALWAYS":"NONE","ON HIT":"NONE","ON KILL":"NONE","ON SHOOT":"NONE"})";
    // A trigger takes its stored value only if that value is a string. Unknown triggers are
    // dropped, numbers and null leave NONE, but an unknown block name is kept as it is. Text that
    // does not parse, such as the entry without its closing brace, or that is not an object,
    // leaves all four at NONE.
    struct Case {
        std::string stored;
        std::string expected;
    } cases[] = {
        {R"({"ON SHOOT": "GHOST SHOT", "ON HIT": "TELEPORT", "ALWAYS": "ORBIT SHIELD"})",
         R"({"ALWAYS":"ORBIT SHIELD","ON HIT":"TELEPORT","ON KILL":"NONE","ON SHOOT":"GHOST SHOT"})"},
        {R"({"FOO": "BAR", "ON KILL": 5, "ON HIT": null, "ALWAYS": "SPEED AURA"})",
         R"({"ALWAYS":"SPEED AURA","ON HIT":"NONE","ON KILL":"NONE","ON SHOOT":"NONE"})"},
        {R"({"ON SHOOT": "NOT A BLOCK"})", R"({"ALWAYS":"NONE","ON HIT":"NONE","ON KILL":"NONE","ON SHOOT":"NOT A BLOCK"})"},
        {"not json at all", all_none},
        {R"(["ON SHOOT", "TRIPLE SHOT"])", all_none},
        {R"({"ON SHOOT": "TRIPLE SHOT")", all_none},
        {"", all_none},
    };
    for (const Case& k : cases) {
        put_setting(k.stored);
        DrawingCanvas c(30, s.db.get(), s.pid);
        // The conversion to plain json sorts the triggers by name, which is why the expected texts
        // are alphabetical.
        nlohmann::json got(c.model().scripts());
        EXPECT_EQ(got.dump(), k.expected) << k.stored;
    }
}

TEST_F(CanvasStore, UnreadablePictureIsNotOverwrittenWhileTheSlotStaysBlank) {
    put_art("super", "@@ not base64 @@");
    put_art("hyper", "iVBORw0KGgo=");  // a PNG signature and nothing else
    // At level 10 the super slot is open and the hyper slot locked, so the rule is checked for
    // both kinds.
    DrawingCanvas c(10, s.db.get(), s.pid);
    EXPECT_EQ(opaque_count(c.model().picture(2)), 0);
    // Passing over the two broken entries is no error: the save reports success and writes the
    // other slots.
    ASSERT_TRUE(c.save_all());
    EXPECT_EQ(stored_art("super"), "@@ not base64 @@");
    EXPECT_EQ(stored_art("hyper"), "iVBORw0KGgo=");
    EXPECT_TRUE(b64_to_surface(stored_art("pet")));  // the slots that had no row are written

    // Once the player draws there, the new picture replaces the broken one.
    SurfacePtr red = make_filled_surface(100, 100, RED);
    c.model().set_picture(2, red.get());
    ASSERT_TRUE(c.save_all());
    SurfacePtr stored = b64_to_surface(stored_art("super"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(get_pixel(stored.get(), 50, 50), RED);
}

TEST_F(CanvasStore, ARefusedSaveLeavesThePreviousLockerWholeAndTheNextOneStoresIt) {
    DrawingCanvas c(30, s.db.get(), s.pid);
    for (int i = 0; i < 6; ++i) fill(c.model().picture(i), RED);
    c.model().set_script("ALWAYS", "HEAL WAVE");
    ASSERT_TRUE(c.save_all());
    // Puts the six drawings and the script text into one string, so a single comparison shows
    // whether any part of the locker changed. The inner ORDER BY keeps the order of the parts
    // stable.
    auto stored_locker = [&] {
        return s.q("SELECT group_concat(art_type || '=' || art_data, ';') FROM (SELECT * FROM drawn_art ORDER BY art_type)") +
               " | " + s.q("SELECT value FROM settings WHERE key = 'active_scripts'");
    };
    const std::string before = stored_locker();

    // The database refuses the fourth drawing of the next save.
    sql_exec(StoreTestAccess::con(*s.db),
             "CREATE TEMP TABLE seen (x); "
             "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.drawn_art BEGIN INSERT INTO seen VALUES (1); "
             "SELECT RAISE(ABORT, 'disk full') WHERE (SELECT count(*) FROM seen) >= 4; END");
    // The trigger adds a row to "seen" before it counts, so the inserts count 1, 2, 3 and the
    // fourth is refused. By then three blue drawings are written, and only a rollback of the whole
    // save makes the stored locker equal to the earlier one.
    for (int i = 0; i < 6; ++i) fill(c.model().picture(i), Color(0, 0, 200));
    c.model().set_script("ALWAYS", "NONE");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(c.save_all());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Inkclash] Could not save the locker: disk full"), std::string::npos) << out;
    EXPECT_EQ(stored_locker(), before);

    // The canvas keeps what was drawn, and the next save stores all of it.
    sql_exec(StoreTestAccess::con(*s.db), "DROP TRIGGER refuse");
    // All six slots are checked afterwards. If the refused save had marked its first three
    // drawings as stored, this one could pass over them and leave the old red ones.
    ASSERT_TRUE(c.save_all());
    for (const char* slot : {"char", "proj", "super", "hyper", "accessory", "pet"}) {
        EXPECT_EQ(get_pixel(b64_to_surface(stored_art(slot)).get(), 1, 1), Color(0, 0, 200)) << slot;
    }
    EXPECT_EQ(s.q("SELECT value FROM settings WHERE key = 'active_scripts'"),
              R"({"ON SHOOT": "NONE", "ON HIT": "NONE", "ON KILL": "NONE", "ALWAYS": "NONE"})");
}

TEST_F(CanvasStore, SpriteBundleKeys) {
    DrawingCanvas c(1, s.db.get(), s.pid);
    // The two lists differ on purpose: only the second, the equipped one, may turn up in the
    // bundle. They are set after the canvas was built, so the bundle has to read them from the
    // store when it is asked for.
    ASSERT_TRUE(s.db->set_dust(s.pid, 300.0, std::vector<std::string>{"music_box", "cursor_hat"},
                               std::vector<std::string>{"cursor_hat"}));
    const nlohmann::json b = c.get_sprites_b64();
    std::set<std::string> keys;
    for (auto it = b.begin(); it != b.end(); ++it) keys.insert(it.key());
    EXPECT_EQ(keys, (std::set<std::string>{"accessory", "char", "equipped_items", "hyper", "pet", "proj", "scripts", "super"}));
    const std::pair<const char*, int> sides[] = {{"char", 140}, {"proj", 60}, {"super", 100}, {"hyper", 120}, {"accessory", 80}, {"pet", 80}};
    for (auto [slot, side] : sides) {
        // Level 1 has four of these slots locked, yet each one is in the bundle at its full studio
        // side.
        ASSERT_TRUE(b[slot].is_string()) << slot;
        SurfacePtr img = b64_to_surface(b[slot].get<std::string>());
        ASSERT_TRUE(img) << slot;
        EXPECT_EQ(img->w, side) << slot;
        EXPECT_EQ(img->h, side) << slot;
    }
    EXPECT_EQ(b["scripts"], nlohmann::json({{"ON SHOOT", "NONE"}, {"ON HIT", "NONE"}, {"ON KILL", "NONE"}, {"ALWAYS", "NONE"}}));
    EXPECT_EQ(b["equipped_items"], nlohmann::json({"cursor_hat"}));

    // Equipped items come from the store, so a canvas without one leaves the key out. Seven
    // entries remain: six pictures and the scripts.
    DrawingCanvas offline(1, nullptr, std::nullopt);
    const nlohmann::json o = offline.get_sprites_b64();
    EXPECT_FALSE(o.contains("equipped_items"));
    EXPECT_EQ(o.size(), 7u);
}

// The bundle that dresses the fighter on the other side holds what plays
// here: the slots the Art Pass level unlocks (a trade still carries all six).
TEST_F(CanvasStore, ThePlayBundleLeavesOutTheSlotsLockedAtTheLevel) {
    const std::pair<int, std::set<std::string>> cases[] = {
        {1, {"char", "proj"}},
        {10, {"char", "proj", "super"}},
        {20, {"char", "proj", "super", "hyper"}},
        {30, {"char", "proj", "super", "hyper", "accessory", "pet"}},
    };
    for (const auto& [level, slots] : cases) {
        DrawingCanvas c(level, s.db.get(), s.pid);
        const nlohmann::json b = c.get_play_sprites_b64();
        std::set<std::string> pictures;
        for (auto it = b.begin(); it != b.end(); ++it) {
            // Pictures are the only strings in the bundle; the scripts are an object and the
            // equipped items a list.
            if (it->is_string()) pictures.insert(it.key());
        }
        EXPECT_EQ(pictures, slots) << "level " << level;
        EXPECT_TRUE(b.contains("scripts"));
        EXPECT_EQ(c.get_sprites_b64().count("pet"), 1u) << "level " << level;
    }
}

TEST_F(CanvasStore, TradedBundleWithAnUndecodableSlot) {
    DrawingCanvas c(1, s.db.get(), s.pid);
    // Three slots get pictures of the player's own, to show that an entry which is broken, of the
    // wrong type or absent leaves them standing.
    fill(c.model().picture(1), RED);
    fill(c.model().picture(3), RED);
    fill(c.model().picture(5), RED);
    const auto own_proj = pixels_of(c.model().picture(1));
    c.model().set_script("ON KILL", "CLONE SELF");

    // A side of 44 fits none of the studio slots, so each picture taken over has to be scaled.
    SurfacePtr blue = make_filled_surface(44, 44, Color(60, 120, 255));
    nlohmann::json bundle = {
        {"char", *surface_to_b64(blue.get())},
        {"proj", "this is not an image"},
        {"super", *surface_to_b64(blue.get())},
        {"hyper", 12},
        // no "pet"
        {"scripts", {{"ON HIT", "TELEPORT"}, {"BOGUS", "TRIPLE SHOT"}, {"ALWAYS", 3}}},
        {"equipped_items", {"music_box"}},
    };
    // Each entry is judged by itself, so the bad "proj" and "hyper" do not keep "char" and "super"
    // from being taken. The super slot is locked at level 1 and is filled all the same.
    c.swap_drawings(bundle);

    EXPECT_EQ(at(c, 0, 0, 0), Color(60, 120, 255));  // scaled up to the whole 140 slot
    EXPECT_EQ(at(c, 0, 139, 139), Color(60, 120, 255));
    EXPECT_EQ(pixels_of(c.model().picture(1)), own_proj);
    EXPECT_EQ(at(c, 2, 99, 99), Color(60, 120, 255));
    EXPECT_EQ(at(c, 3, 60, 60), RED);
    EXPECT_EQ(at(c, 5, 40, 40), RED);
    // The scripts are merged, not replaced. ON HIT comes from the bundle, ON KILL was not in it
    // and keeps the player's block, and ALWAYS held a number and stays at NONE.
    const ActiveScripts& scripts = c.model().scripts();
    EXPECT_EQ(scripts.at("ON HIT"), "TELEPORT");
    EXPECT_EQ(scripts.at("ON KILL"), "CLONE SELF");
    EXPECT_EQ(scripts.at("ALWAYS"), "NONE");
    EXPECT_EQ(scripts.count("BOGUS"), 0u);
    EXPECT_EQ(scripts.size(), 4u);
    // The other player's items are not taken; the locker is saved.
    EXPECT_TRUE(s.db->get_dust(s.pid)->equipped_items.empty());
    EXPECT_EQ(get_pixel(b64_to_surface(stored_art("char")).get(), 70, 70), Color(60, 120, 255));
    EXPECT_EQ(get_pixel(b64_to_surface(stored_art("proj")).get(), 30, 30), RED);

    // Bundles that are not maps, or hold huge or odd values, change nothing.
    const auto before = pixels_of(c.model().picture(0));
    // The last of these is a map, but its "char" is a very long string that gives no picture, and
    // its "scripts" is text instead of an object.
    for (const nlohmann::json& odd : {nlohmann::json(nullptr), nlohmann::json("char"), nlohmann::json::array({1, 2}),
                                      nlohmann::json({{"char", std::string(300000, 'A')}, {"scripts", "x"}})}) {
        c.swap_drawings(odd);
        EXPECT_EQ(pixels_of(c.model().picture(0)), before);
        EXPECT_EQ(c.model().scripts().at("ON HIT"), "TELEPORT");
    }
}

// ---- Undo and redo ----

class CanvasUndo : public StudioTest {
protected:
    // Stroke k: a short line on its own row, in a colour of its own.
    static void numbered_stroke(DrawingCanvas& c, int k) {
        // Colours repeat after the palette's length, at level 1 after six strokes.
        c.model().set_color(k % static_cast<int>(c.model().colors().size()));
        smallest_brush(c);
        // Rows are 4 apart from 4 on and wrap before the lower edge: stroke 32 is on row 132 and
        // stroke 33 on row 6, over the first strokes. The start also moves right by k, so a later
        // stroke does not simply cover an earlier one.
        const int y = 4 + (k * 4) % 130;
        stroke(c, scr(c, 5 + k, y), scr(c, 60 + k, y), 3);
    }
};

TEST_F(CanvasUndo, ThirtyStrokesBackAndForthAcrossASave) {
    StudioDb s;
    DrawingCanvas c(1, s.db.get(), s.pid);
    c.handle_event(key(SDLK_c));
    // Entry 0 is the blank picture, and entry k + 1 is the picture after stroke k. 35 strokes make
    // 36 entries.
    std::vector<std::vector<uint32_t>> states{pixels_of(c.model().picture(0))};
    for (int k = 0; k < 35; ++k) {
        numbered_stroke(c, k);
        states.push_back(pixels_of(c.model().picture(0)));
        // Every stroke must change something. One that did not might add no undo step, and the
        // indexes below would be off by one.
        ASSERT_NE(states.back(), states[states.size() - 2]) << k;
    }
    // Undo number i must show entry 35 - i, so the thirtieth ends at entry 5, the picture after
    // the fifth stroke.
    for (int i = 1; i <= 30; ++i) {
        c.handle_event(key(SDLK_z, KMOD_LCTRL));
        ASSERT_EQ(pixels_of(c.model().picture(0)), states[35 - i]) << i;
    }
    // The save comes in the middle of the history. It must store the picture as it stands now,
    // after the undos, and keep the steps needed for redo.
    ASSERT_TRUE(c.save_all());
    DrawingCanvas reloaded(1, s.db.get(), s.pid);
    EXPECT_EQ(pixels_of(reloaded.model().picture(0)), states[5]);

    // Redo after the save: Ctrl+Y and Ctrl+Shift+Z alike.
    for (int i = 1; i <= 30; ++i) {
        c.handle_event(i % 2 ? key(SDLK_y, KMOD_RCTRL) : key(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT));
        ASSERT_EQ(pixels_of(c.model().picture(0)), states[5 + i]) << i;
    }
    EXPECT_FALSE(c.model().redo(0));
    ASSERT_TRUE(c.save_all());
    EXPECT_EQ(pixels_of(DrawingCanvas(1, s.db.get(), s.pid).model().picture(0)), states[35]);
}

TEST_F(CanvasUndo, ClearIsOneStrokeAndANewStrokeForgetsRedo) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    numbered_stroke(c, 1);
    const auto one = pixels_of(c.model().picture(0));
    numbered_stroke(c, 2);
    const auto two = pixels_of(c.model().picture(0));
    c.handle_event(key(SDLK_c));
    EXPECT_EQ(opaque_count(c.model().picture(0)), 0);
    c.handle_event(key(SDLK_c));  // clearing a blank picture is no step
    // The two strokes and the first clear make three steps; the second clear added none.
    EXPECT_EQ(c.model().history(0).undo_steps(), 3u);
    EXPECT_TRUE(c.model().undo(0));
    EXPECT_EQ(pixels_of(c.model().picture(0)), two);
    EXPECT_TRUE(c.model().undo(0));
    EXPECT_EQ(pixels_of(c.model().picture(0)), one);
    // Two steps could be redone at this point, the clear and stroke 2. The new stroke starts from
    // the picture after stroke 1, where neither of them fits any more.
    numbered_stroke(c, 3);
    EXPECT_EQ(c.model().history(0).redo_steps(), 0u);
    EXPECT_FALSE(c.model().redo(0));
    // An eraser press without motion changes nothing and records nothing.
    const size_t steps = c.model().history(0).undo_steps();
    c.handle_event(mouse_down(scr(c, 50, 50).x, scr(c, 50, 50).y, SDL_BUTTON_RIGHT));
    c.handle_event(mouse_up(scr(c, 50, 50).x, scr(c, 50, 50).y, SDL_BUTTON_RIGHT));
    EXPECT_EQ(c.model().history(0).undo_steps(), steps);
}

TEST_F(CanvasUndo, EachPictureHasItsOwnHistory) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    numbered_stroke(c, 1);
    const auto char_drawn = pixels_of(c.model().picture(0));
    const Rect proj_tab = c.layout().tabs[1].rect;
    // The press alone changes the tab; no release is sent here.
    c.handle_event(mouse_down(proj_tab.x + 5, proj_tab.y + 5));
    ASSERT_EQ(c.active_tab(), 1);
    stroke(c, scr(c, 10, 10), scr(c, 50, 50));
    ASSERT_GT(opaque_count(c.model().picture(1)), 0);
    // Ctrl+Z acts on the active picture only. The older stroke on the other picture stays, even
    // when this picture has no steps left.
    c.handle_event(key(SDLK_z, KMOD_LCTRL));
    EXPECT_EQ(opaque_count(c.model().picture(1)), 0);
    EXPECT_EQ(pixels_of(c.model().picture(0)), char_drawn);
    c.handle_event(key(SDLK_z, KMOD_LCTRL));  // nothing more on this picture
    EXPECT_EQ(pixels_of(c.model().picture(0)), char_drawn);
    const Rect char_tab = c.layout().tabs[0].rect;
    c.handle_event(mouse_down(char_tab.x + 5, char_tab.y + 5));
    c.handle_event(key(SDLK_z, KMOD_LCTRL));
    EXPECT_EQ(opaque_count(c.model().picture(0)), 0);
}

TEST_F(CanvasUndo, WholePictureChangesStayThirtyDeepWithinTheByteLimit) {
    DrawingCanvas c(5, nullptr, std::nullopt);
    // A pixel takes 4 bytes, so one whole picture at this side is 193600 bytes.
    const size_t picture_bytes = 220u * 220u * 4u;
    // The colour tells which change it came from, so the undo loop can name the picture it
    // expects: after i undos it is number 199 - i. Both limits are checked after every change, not
    // only at the end.
    for (int k = 0; k < 200; ++k) {
        SurfacePtr solid = make_filled_surface(220, 220, Color(k, 255 - k, 7));
        c.model().set_picture(0, solid.get());
        ASSERT_LE(c.model().history(0).bytes(), LockerModel::UNDO_MAX_PICTURES * picture_bytes);
        ASSERT_LE(c.model().history(0).undo_steps(), LockerModel::UNDO_MAX_STEPS);
    }
    for (int i = 1; i <= 30; ++i) {
        ASSERT_TRUE(c.model().undo(0)) << i;
        ASSERT_EQ(at(c, 0, 110, 110), Color(199 - i, 255 - (199 - i), 7)) << i;
    }
    // Small strokes keep up to the step limit.
    DrawingCanvas d(1, nullptr, std::nullopt);
    for (int k = 0; k < 80; ++k) {
        smallest_brush(d);
        stroke(d, scr(d, 10 + k, 10), scr(d, 10 + k, 12), 1);
    }
    // 80 strokes are more than the history keeps, so the count stands exactly at the limit.
    EXPECT_EQ(d.model().history(0).undo_steps(), LockerModel::UNDO_MAX_STEPS);
    // The bound of 81920 bytes is hardly more than one whole picture of 140 x 140, which takes
    // 78400. The history of small strokes can only fit if a step holds far less than a full copy.
    EXPECT_LT(d.model().history(0).bytes(), 80u * 1024u);
}

TEST_F(CanvasUndo, TradeAndPresetPicturesAreOneStepPerSlot) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    SurfacePtr blue = make_filled_surface(44, 44, Color(60, 120, 255));
    // No store is needed for a trade: the picture changes and gets its undo step even though
    // nothing can be saved.
    c.swap_drawings({{"char", *surface_to_b64(blue.get())}});
    EXPECT_EQ(at(c, 0, 5, 5), Color(60, 120, 255));
    EXPECT_TRUE(c.model().undo(0));
    EXPECT_EQ(opaque_count(c.model().picture(0)), 0);

    // The callback gets the surfaces by slot number and paints on them directly. Only the slots it
    // changed gain a step, here 0 and 1 but not 2.
    c.model().repaint_pictures([](const std::map<int, SDL_Surface*>& pics) {
        fill(pics.at(0), RED);
        fill(pics.at(1), RED);
    });
    // The trade was undone before, so it no longer counts as an undo step, and the one left is the
    // repaint.
    EXPECT_EQ(c.model().history(0).undo_steps(), 1u);
    EXPECT_EQ(c.model().history(1).undo_steps(), 1u);
    EXPECT_EQ(c.model().history(2).undo_steps(), 0u);
    // One repaint touched two slots, but each is undone by itself: slot 0 goes blank while slot 1
    // stays filled.
    EXPECT_TRUE(c.model().undo(0));
    EXPECT_EQ(opaque_count(c.model().picture(0)), 0);
    EXPECT_EQ(opaque_count(c.model().picture(1)), 60 * 60);
}
