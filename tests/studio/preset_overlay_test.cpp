/*
 * Drives the preset dialogs as a player would, by feeding synthetic clicks, keys and text to a
 * whole drawing canvas, and checks the outcome in drawn pixels, the model, the message line and
 * the database. A test usually draws a frame, opens the save or load dialog, acts on a rectangle
 * taken from the layout or the overlay, and draws again before it reads the visible rows. Presets
 * travel from one canvas through the database into another, so saving and loading are checked
 * together. A few tests go below the canvas and use the overlay, the model or the time formatter
 * directly.
 */
#include <gtest/gtest.h>

#include "platform/program_values.h"
#include "render/palette.h"
#include "studio/preset_overlay.h"
#include "studio/script_editor.h"
#include "image_endpoint.h"
#include "preset_test_util.h"
#include "storage/store_test_access.h"

using namespace studio_test;

namespace {

// Pixels are compared for exact equality, so these two must change together with the fills the
// overlay draws.
constexpr Color DIALOG_FILL{245, 246, 252};
constexpr Color BUILTIN_FILL{230, 240, 255};

// The tick is a parameter because the spinner and the text cursor depend on it, so a test can pick
// the exact animation frame. Calls that drop the returned surface are still needed: they let the
// canvas lay itself out before a test clicks or reads rows.
SurfacePtr frame_of(DrawingCanvas& c, long long tick = 0) {
    SurfacePtr s = make_surface(1280, 720);
    c.draw(s.get(), tick, "Ann", c.model().ap_lv(), Point{0, 0});
    return s;
}

// Meant for text and other marks whose exact pixels are not fixed: one exact match anywhere is
// enough. The right and bottom edges are excluded, so Rect{400, 234, 200, 20} covers x 400 to 599
// and y 234 to 253.
bool has_color(const SDL_Surface* s, Rect r, Color c) {
    for (int y = r.y; y < r.bottom(); ++y) {
        for (int x = r.x; x < r.right(); ++x) {
            if (get_pixel(s, x, y) == c) return true;
        }
    }
    return false;
}

// A failed ASSERT leaves only this helper, not the test that called it, so the caller's later
// checks still run. The save button is optional in the layout and is checked before it is
// dereferenced.
void open_save_dialog(DrawingCanvas& c) {
    ASSERT_TRUE(c.layout().save_preset);
    click_at(c, center(*c.layout().save_preset));
    ASSERT_TRUE(c.preset_overlay().is_open());
    ASSERT_TRUE(c.preset_overlay().save_mode());
}

// Sends one event per byte, so it suits ASCII only; a multi-byte character has to go in a single
// event, as the typing test does.
void type(DrawingCanvas& c, const std::string& text) {
    for (char ch : text) c.handle_event(text_input(std::string(1, ch).c_str()));
}

}  // namespace

// Adds nothing to the base fixture; it gives these tests a suite name of their own while keeping
// the shared setup.
class PresetOverlayTest : public StudioTest {};

TEST_F(PresetOverlayTest, GeometryAtTheLogicalScreenSize) {
    // The dialog is centred on 1280 by 720: (1280 - 520) / 2 = 380 and (720 - 340) / 2 = 190. Rows
    // 0 and 6 are 204 pixels apart, a pitch of 34, which leaves 4 pixels between rows 30 high.
    EXPECT_EQ(PresetOverlay::dialog_rect(), Rect(380, 190, 520, 340));
    EXPECT_EQ(PresetOverlay::close_area(), Rect(760, 200, 100, 32));
    EXPECT_EQ(PresetOverlay::input_box(), Rect(400, 274, 460, 40));
    EXPECT_EQ(PresetOverlay::row_rect(0), Rect(392, 255, 470, 30));
    EXPECT_EQ(PresetOverlay::row_rect(6), Rect(392, 459, 470, 30));
    // The delete box stays inside the dialog's outline and off the row.
    const Rect del = PresetOverlay::delete_rect(PresetOverlay::row_rect(0));
    // In numbers, the row ends at x = 862 and the dialog at 900 with a 2 pixel outline, so the
    // delete box has to fit between 862 and 898.
    EXPECT_GE(del.x, PresetOverlay::row_rect(0).right());
    EXPECT_LE(del.right(), PresetOverlay::dialog_rect().right() - 2);
}

TEST_F(PresetOverlayTest, LoadListDrawsBuiltinRowsFirstAndOwnRowsWithDeleteBoxes) {
    PresetDb d;
    DrawingCanvas c(1, d.db.get(), d.pid);
    // Saved straight through the database, before the list is opened, so the list holds four
    // built-in presets and this one.
    ASSERT_TRUE(d.db->save_preset(d.pid, "Mine", {{0, c.model().picture(0)}}, c.model().scripts()));
    frame_of(c);
    open_load_list(c);
    ASSERT_EQ(c.preset_overlay().presets().size(), 5u);
    SurfacePtr s = frame_of(c);

    // The veil darkens the studio around the dialog.
    const Color veiled = get_pixel(s.get(), 100, 600);
    EXPECT_LT(veiled.r, 100);
    EXPECT_EQ(veiled.r, veiled.g);
    // The dialog: its fill, a blue outline on its left edge, nothing drawn in the close area.
    EXPECT_EQ(get_pixel(s.get(), 600, 240), DIALOG_FILL);
    EXPECT_EQ(get_pixel(s.get(), 381, 360), COL_BLUE);
    for (int y = 200; y < 232; y += 4) {
        for (int x = 760; x < 860; x += 4) ASSERT_EQ(get_pixel(s.get(), x, y), DIALOG_FILL) << x << "," << y;
    }
    // Rows 0-3 are the built-in presets (light blue, blue outline); row 4 the player's (white, grey outline).
    ASSERT_EQ(c.preset_overlay().rows().size(), 5u);
    for (int i = 0; i < 4; ++i) {
        const Rect r = PresetOverlay::row_rect(i);
        EXPECT_TRUE(c.preset_overlay().rows()[static_cast<size_t>(i)].is_builtin);
        EXPECT_EQ(c.preset_overlay().rows()[static_cast<size_t>(i)].rect, r);
        // Two pixels below the top edge is already the fill, while the top edge itself is the
        // outline, so the pair of checks tells the two colours of a row apart.
        EXPECT_EQ(get_pixel(s.get(), r.x + 200, r.y + 2), BUILTIN_FILL);
        EXPECT_EQ(get_pixel(s.get(), r.x + 200, r.y), COL_BLUE);
        EXPECT_TRUE(has_color(s.get(), Rect{r.right() - 65, r.y, 40, r.h}, COL_BLUE));  // " AI"
    }
    const Rect own = PresetOverlay::row_rect(4);
    EXPECT_EQ(c.preset_overlay().rows()[4].name, "Mine");
    EXPECT_EQ(get_pixel(s.get(), own.x + 200, own.y + 2), COL_WHITE);
    EXPECT_EQ(get_pixel(s.get(), own.x + 200, own.y), COL_LIGHT_GRAY);
    // Five rows but a single box: the built-in rows contribute none, so index 0 here belongs to
    // row 4.
    ASSERT_EQ(c.preset_overlay().delete_boxes().size(), 1u);
    EXPECT_EQ(c.preset_overlay().delete_boxes()[0].second, PresetOverlay::delete_rect(own));
    // Row 4 starts at y = 391, and a row 5 would cover 425 to 454; the probe at 436 would hit its
    // fill.
    EXPECT_EQ(get_pixel(s.get(), own.x + 200, own.y + 45), DIALOG_FILL);  // no sixth row
}

TEST_F(PresetOverlayTest, ProgressLineAndSpinnerWhileAGenerationRuns) {
    PresetDb d;
    StudioSession session;
    // The canvas sees the session through the link, so setting the shared loading counter by hand
    // is enough to look like a running generation, and no request has to be made.
    DrawingCanvas c(1, d.db.get(), d.pid, session.link());
    frame_of(c);
    open_load_list(c);
    *session.loading = 1;
    SurfacePtr s = frame_of(c, 0);
    *session.loading = 0;
    // Spinner dot k = 0 at tick 0: angle 0, (dialog x + 480 + 14, dialog y + 52), colour (60, 120, 255).
    EXPECT_EQ(get_pixel(s.get(), 874, 242), Color(60, 120, 255));
    // Dot k = 2 at 90 degrees: (860, 256), colour (50, 96, 255).
    EXPECT_EQ(get_pixel(s.get(), 860, 256), Color(50, 96, 255));
    EXPECT_TRUE(has_color(s.get(), Rect{400, 234, 200, 20}, Color(60, 120, 255)));  // the progress text
    // Eight frames later the spinner has turned by 64 degrees: the dot k = 0 left (874, 242).
    SurfacePtr later = frame_of(c, 8);
    // The dots are 45 degrees apart and 64 is not a multiple of 45, so no other dot lands exactly
    // on angle 0 and stands in for the one that left.
    EXPECT_NE(get_pixel(later.get(), 874, 242), Color(60, 120, 255));
    // Without a generation the hint is grey and there is no spinner.
    SurfacePtr idle = frame_of(c, 0);
    // Drawn at tick 0 again, so a spinner that was still shown would put its first dot back at
    // (874, 242), inside the searched area.
    EXPECT_FALSE(has_color(idle.get(), Rect{856, 228, 34, 26}, Color(60, 120, 255)));
    EXPECT_FALSE(has_color(idle.get(), Rect{400, 234, 300, 20}, Color(60, 120, 255)));
}

TEST_F(PresetOverlayTest, SaveDialogTypingLimitBackspaceAndBlinkingCursor) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    frame_of(c);
    open_save_dialog(c);
    EXPECT_EQ(c.preset_overlay().name_text(), "My Preset");
    EXPECT_TRUE(c.typing());
    c.handle_event(key(SDLK_BACKSPACE));
    EXPECT_EQ(c.preset_overlay().name_text(), "My Prese");
    // Eight characters are left, so the ninth backspace meets an empty name and must do nothing.
    for (int i = 0; i < 9; ++i) c.handle_event(key(SDLK_BACKSPACE));
    EXPECT_EQ(c.preset_overlay().name_text(), "");
    type(c, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(c.preset_overlay().name_text(), "abcdefghijklmnopqrstuvwx");  // the 25th character is ignored
    // Removing the 24th character makes room for one more: the limit applies to the present
    // length, not to how much was typed since the dialog opened.
    c.handle_event(key(SDLK_BACKSPACE));
    type(c, "Z");
    EXPECT_EQ(c.preset_overlay().name_text(), "abcdefghijklmnopqrstuvwZ");
    // Control characters are not typed; a multi-byte character counts as one.
    c.handle_event(key(SDLK_BACKSPACE));
    c.handle_event(text_input("\t"));
    // With the Z gone the name has 23 characters. This one takes the 24th place although it brings
    // the name to 25 bytes, so a limit counted in bytes would refuse it.
    c.handle_event(text_input("\xc3\xa9"));
    EXPECT_EQ(c.preset_overlay().name_text(), "abcdefghijklmnopqrstuvw\xc3\xa9");

    // The cursor shows for 20 frames, then not for 20.
    const Rect box = PresetOverlay::input_box();
    // Counts the dark pixels, inset by 4 so that the box's outline stays out. The name is the same
    // at each tick, so a difference between two counts comes from the cursor alone.
    auto ink_in_box = [&](long long tick) {
        SurfacePtr s = frame_of(c, tick);
        int dark = 0;
        for (int y = box.y + 4; y < box.bottom() - 4; ++y) {
            for (int x = box.x + 4; x < box.right() - 4; ++x) dark += get_pixel(s.get(), x, y).r < 100;
        }
        return dark;
    };
    // Ticks 0 and 19 are the ends of the shown phase, 20 and 39 the ends of the hidden one, so a
    // phase one frame too short at either end fails.
    EXPECT_GT(ink_in_box(0), ink_in_box(20));
    EXPECT_EQ(ink_in_box(19), ink_in_box(0));
    EXPECT_EQ(ink_in_box(39), ink_in_box(20));
}

TEST_F(PresetOverlayTest, EscapeDiscardsTheNameAndNothingElseReacts) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    frame_of(c);
    open_save_dialog(c);
    // A copy of the pixels, not a pointer to the picture, so it stays as it was if the strokes
    // below do paint.
    const std::vector<uint32_t> before = pixels_of(c.model().picture(0));
    // Clicks and strokes on the canvas frame do nothing while the overlay is open.
    const Rect f = c.frame();
    stroke(c, Point{f.x + 10, f.y + 10}, Point{f.x + 100, f.y + 100});
    c.handle_event(key(SDLK_c));
    EXPECT_EQ(pixels_of(c.model().picture(0)), before);
    // The click lands on the fight button, which would otherwise be the way to leave the studio;
    // the overlay must swallow it and report no action.
    EXPECT_EQ(c.handle_event(mouse_down(c.layout().fight.rect.centerx(), c.layout().fight.rect.centery())).action, StudioAction::none);
    EXPECT_TRUE(c.preset_overlay().is_open());

    type(c, "xyz");
    c.handle_event(key(SDLK_ESCAPE));
    EXPECT_FALSE(c.preset_overlay().is_open());
    // Escape empties the text, and it is the next opening that puts the default name in. Leaving
    // by the close area, further down, keeps the typed text instead.
    EXPECT_EQ(c.preset_overlay().name_text(), "");
    open_save_dialog(c);
    EXPECT_EQ(c.preset_overlay().name_text(), "My Preset");

    // The close area closes without clearing the name.
    type(c, "!");
    click_at(c, center(PresetOverlay::close_area()));
    EXPECT_FALSE(c.preset_overlay().is_open());
    EXPECT_EQ(c.preset_overlay().name_text(), "My Preset!");
}

TEST_F(PresetOverlayTest, ReturnWithoutAStoreClosesWithoutSavingOrMessage) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    frame_of(c);
    open_save_dialog(c);
    EXPECT_TRUE(c.preset_overlay().presets().empty());
    // The name is the default one and not blank, so it is the absent store alone that keeps the
    // save from happening; the dialog closes all the same.
    c.handle_event(key(SDLK_RETURN));
    EXPECT_FALSE(c.preset_overlay().is_open());
    EXPECT_EQ(c.message().frames_left(), 0);
}

TEST_F(PresetOverlayTest, BlankNameIsNotSavedAndTwoSavesMakeTwoRows) {
    PresetDb d;
    DrawingCanvas c(1, d.db.get(), d.pid);
    frame_of(c);
    open_save_dialog(c);
    // Exactly the nine characters of the default name, so what is typed next stands alone and the
    // name is nothing but spaces.
    for (int i = 0; i < 9; ++i) c.handle_event(key(SDLK_BACKSPACE));
    type(c, "   ");
    c.handle_event(key(SDLK_RETURN));
    EXPECT_TRUE(c.preset_overlay().is_open());  // a blank name does nothing
    EXPECT_EQ(d.q("SELECT COUNT(*) FROM presets WHERE is_builtin = 0"), "0");

    for (int round = 0; round < 2; ++round) {
        if (round == 1) open_save_dialog(c);
        // Twelve is enough for both rounds: the first starts with the three spaces left in the
        // open dialog, the second with the nine characters of the default name.
        for (int i = 0; i < 12; ++i) c.handle_event(key(SDLK_BACKSPACE));
        type(c, "  Twin ");
        c.handle_event(key(SDLK_RETURN));
        EXPECT_FALSE(c.preset_overlay().is_open());
        EXPECT_EQ(c.preset_overlay().name_text(), "");
        EXPECT_EQ(c.message().text(), " Preset saved!");
        EXPECT_EQ(c.message().frames_left(), 120);
    }
    // The name is trimmed at both ends before it is stored, and names need not be unique: a second
    // save adds a row and does not overwrite the first.
    EXPECT_EQ(d.q("SELECT name FROM presets WHERE is_builtin = 0 ORDER BY id"), "Twin|Twin");
    EXPECT_EQ(d.q("SELECT COUNT(*) FROM presets WHERE profile_id = " + std::to_string(d.pid)), "2");
}

TEST_F(PresetOverlayTest, SavedPresetLoadsBackIntoAnotherCanvasAndTheLockerIsSaved) {
    PresetDb d;
    DrawingCanvas c(1, d.db.get(), d.pid);
    fill(c.model().picture(0), Color(200, 30, 40));
    fill(c.model().picture(3), Color(10, 150, 60));
    // All four triggers get a value other than NONE, so the comparison of the two maps further
    // down fails if even one is lost.
    c.model().set_scripts({{"ON SHOOT", "HOMING SHOT"}, {"ON HIT", "LIFE STEAL"}, {"ON KILL", "RAGE MODE"}, {"ALWAYS", "SPEED AURA"}});
    frame_of(c);
    open_save_dialog(c);
    c.handle_event(key(SDLK_RETURN));
    ASSERT_EQ(c.message().text(), " Preset saved!");

    // A fresh studio with other pictures and scripts; the player's preset is row 4 (after the built-in ones).
    DrawingCanvas other(1, d.db.get(), d.pid);
    // Both pictures and the scripts are set to something else first, so the values found after the
    // click can only have come from the preset.
    fill(other.model().picture(0), Color(0, 0, 255));
    fill(other.model().picture(3), Color(0, 0, 0, 0));
    other.model().set_scripts(empty_script_map());
    frame_of(other);
    open_load_list(other);
    ASSERT_FALSE(other.preset_overlay().presets()[4].is_builtin);
    click_row(other, 4);
    EXPECT_FALSE(other.preset_overlay().is_open());
    EXPECT_EQ(other.message().text(), " Preset loaded!");
    EXPECT_EQ(other.message().frames_left(), 120);
    EXPECT_EQ(get_pixel(other.model().picture(0), 70, 70), Color(200, 30, 40));
    EXPECT_EQ(get_pixel(other.model().picture(3), 5, 5), Color(10, 150, 60));
    EXPECT_EQ(other.model().scripts(), c.model().scripts());
    // The locker was saved at once.
    SurfacePtr stored = stored_art(d, 0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(get_pixel(stored.get(), 70, 70), Color(200, 30, 40));
    // The scripts are stored as text in the settings table, so looking for one script's name is
    // enough to see that they were saved along with the pictures.
    EXPECT_NE(d.q("SELECT value FROM settings WHERE key = 'active_scripts'").find("RAGE MODE"), std::string::npos);
}

TEST_F(PresetOverlayTest, ALargeCharacterLoadsScaledIntoASmallerCanvas) {
    PresetDb d;
    DrawingCanvas big(5, d.db.get(), d.pid);
    ASSERT_EQ(big.model().picture(0)->w, 220);
    // One flat colour survives scaling from 220 to 140 unchanged, so the exact comparisons at two
    // opposite corners below stay valid.
    fill(big.model().picture(0), Color(250, 200, 0));
    ASSERT_TRUE(d.db->save_preset(d.pid, "Big", {{0, big.model().picture(0)}}, big.model().scripts()));

    DrawingCanvas small(1, d.db.get(), d.pid);
    frame_of(small);
    open_load_list(small);
    click_row(small, 4);
    ASSERT_EQ(small.model().picture(0)->w, 140);
    EXPECT_EQ(get_pixel(small.model().picture(0), 0, 0), Color(250, 200, 0));
    EXPECT_EQ(get_pixel(small.model().picture(0), 139, 139), Color(250, 200, 0));
    // The locker receives the picture at the canvas's own size, not at the size stored in the
    // preset.
    EXPECT_EQ(stored_art(d, 0)->w, 140);
}

TEST_F(PresetOverlayTest, MissingOrBrokenPresetDataChangesNothingAndSaysNothing) {
    PresetDb d;
    DrawingCanvas c(1, d.db.get(), d.pid);
    ASSERT_TRUE(d.db->save_preset(d.pid, "Broken", {}, c.model().scripts()));
    // Saving goes through `save_preset`, which writes its own data, so the row is spoiled directly
    // with SQL. The condition on `is_builtin` limits it to the player's preset, which still shows
    // up in the list and can be clicked.
    sqlite3_exec(StoreTestAccess::con(*d.db), "UPDATE presets SET data_json = '{not json' WHERE is_builtin = 0", nullptr, nullptr, nullptr);
    fill(c.model().picture(0), Color(1, 2, 3));
    // The surface is a temporary that is freed at the end of this statement; only the copied
    // pixels are kept.
    const std::vector<uint32_t> stored_before = pixels_of(stored_art(d, 0).get());
    frame_of(c);
    open_load_list(c);
    click_row(c, 4);
    EXPECT_FALSE(c.preset_overlay().is_open());
    EXPECT_EQ(c.message().frames_left(), 0);
    EXPECT_EQ(c.message().text(), "");
    EXPECT_EQ(get_pixel(c.model().picture(0), 3, 3), Color(1, 2, 3));
    // The model was filled with (1, 2, 3) without a save, so even a save of the unchanged canvas
    // would alter the stored art and be caught here.
    EXPECT_EQ(pixels_of(stored_art(d, 0).get()), stored_before);  // nothing was saved
}

TEST_F(PresetOverlayTest, ApplyingSkipsPicturesThatDoNotDecodeAndKeysThatAreNotTriggers) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    fill(c.model().picture(1), Color(9, 9, 9));
    PresetData data;
    // The keys name the slots: "char" goes to picture 0 and "proj" to picture 1. The 80 pixel
    // image is scaled up to 140, which is why x = 139 is coloured afterwards.
    data.images["char"] = solid_png_b64(80, 80, Color(0, 128, 0));
    data.images["proj"] = "not an image";
    data.scripts = {{{"ON SHOOT", "GHOST SHOT"}, {"FLY", "HIGH"}}};
    c.model().apply_preset(data);
    EXPECT_EQ(get_pixel(c.model().picture(0), 139, 0), Color(0, 128, 0));
    // An image that fails to decode leaves its slot as it was, and the rest of the preset is still
    // applied.
    EXPECT_EQ(get_pixel(c.model().picture(1), 0, 0), Color(9, 9, 9));
    EXPECT_EQ(c.model().scripts().at("ON SHOOT"), "GHOST SHOT");
    EXPECT_EQ(c.model().scripts().at("ON HIT"), "NONE");
    EXPECT_EQ(c.model().scripts().count("FLY"), 0u);
}

TEST_F(PresetOverlayTest, SevenRowsAtATimeAndTheWheelOrArrowsReachEveryOwnPreset) {
    PresetDb d;
    DrawingCanvas c(1, d.db.get(), d.pid);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(d.db->save_preset(d.pid, "P" + std::to_string(i), {}, c.model().scripts()));
    }
    frame_of(c);
    open_load_list(c);
    frame_of(c);
    ASSERT_EQ(c.preset_overlay().rows().size(), 7u);
    // The player's presets follow the four built-in ones with the newest first, so P4 is row 4 and
    // P0 is the ninth and last entry.
    EXPECT_EQ(c.preset_overlay().rows()[4].name, "P4");
    EXPECT_EQ(c.preset_overlay().rows()[6].name, "P2");
    EXPECT_EQ(c.preset_overlay().delete_boxes().size(), 3u);

    // Down the list: the wheel moves one row a notch and stops at the last row.
    for (int i = 0; i < 5; ++i) c.handle_event(wheel(-1));
    frame_of(c);
    // Nine entries with seven in view allow a first row of at most 9 - 7 = 2, so the last three of
    // the five notches have no effect.
    EXPECT_EQ(c.preset_overlay().first_row(), 2);
    ASSERT_EQ(c.preset_overlay().rows().size(), 7u);
    EXPECT_EQ(c.preset_overlay().rows()[0].name, "Stealth Assassin");
    EXPECT_EQ(c.preset_overlay().rows()[6].name, "P0");
    // Rectangles belong to places on screen and not to list positions: P0 is entry 8 but sits in
    // the seventh place.
    EXPECT_EQ(c.preset_overlay().rows()[6].rect, PresetOverlay::row_rect(6));
    // Up arrow goes back a row; the top stops the list too.
    c.handle_event(key(SDLK_UP));
    frame_of(c);
    EXPECT_EQ(c.preset_overlay().rows()[6].name, "P1");
    // One step up was already taken, so the first of these reaches row 0 and the other three must
    // stop there.
    for (int i = 0; i < 4; ++i) c.handle_event(key(SDLK_UP));
    frame_of(c);
    EXPECT_EQ(c.preset_overlay().first_row(), 0);
    // The oldest preset, scrolled into view, loads like any other row.
    c.handle_event(key(SDLK_DOWN));
    c.handle_event(key(SDLK_DOWN));
    frame_of(c);
    click_at(c, center(c.preset_overlay().rows()[6].rect));
    EXPECT_FALSE(c.preset_overlay().is_open());
    // This preset was saved without pictures; it still counts as loaded and gets the message,
    // unlike one whose data cannot be read.
    EXPECT_EQ(c.message().text(), " Preset loaded!");
}

TEST_F(PresetOverlayTest, DeletingAnOwnPresetKeepsTheListOpenAndBuiltinsHaveNoDelete) {
    PresetDb d;
    DrawingCanvas c(1, d.db.get(), d.pid);
    ASSERT_TRUE(d.db->save_preset(d.pid, "Keep", {}, c.model().scripts()));
    ASSERT_TRUE(d.db->save_preset(d.pid, "Drop", {}, c.model().scripts()));
    frame_of(c);
    open_load_list(c);
    frame_of(c);
    ASSERT_EQ(c.preset_overlay().rows()[4].name, "Drop");
    // Drop was saved last and so stands first among the player's rows, which makes the first
    // delete box its own.
    click_at(c, center(c.preset_overlay().delete_boxes()[0].second));
    EXPECT_TRUE(c.preset_overlay().is_open());
    EXPECT_EQ(c.message().text(), " Preset deleted");
    EXPECT_EQ(d.q("SELECT name FROM presets WHERE is_builtin = 0"), "Keep");
    frame_of(c);
    // The list is refreshed while the dialog stays open, and Keep moves up from row 5 to row 4.
    ASSERT_EQ(c.preset_overlay().rows().size(), 5u);
    EXPECT_EQ(c.preset_overlay().rows()[4].name, "Keep");
    // Where a built-in row's delete box would be, a click does nothing.
    click_at(c, center(PresetOverlay::delete_rect(PresetOverlay::row_rect(0))));
    EXPECT_TRUE(c.preset_overlay().is_open());
    EXPECT_EQ(d.q("SELECT COUNT(*) FROM presets WHERE is_builtin = 1"), "4");
}

TEST_F(PresetOverlayTest, RowClickClosesTheOverlayAndHandsTheRowToTheStudio) {
    std::vector<PresetRowRect> opened;
    PresetActions actions;
    // The ids 7 and 9 differ from the row numbers 0 and 1, so an overlay that handed on the row
    // number instead of the id would fail below. The third field marks a built-in preset.
    actions.list = [] { return std::vector<PresetListEntry>{{7, "Fire Brawler", 1, 0.0}, {9, "Mine", 0, 0.0}}; };
    actions.open = [&](const PresetRowRect& row) {
        opened.push_back(row);
    };
    PresetOverlay overlay(actions);
    SurfacePtr s = make_surface(1280, 720);
    for (int row : {0, 1}) {
        // The click of the previous round closed the overlay, so each round opens it again, and
        // draws it before clicking.
        overlay.open_load();
        overlay.draw(s.get(), 0, 0);
        const Point at = center(PresetOverlay::row_rect(row));
        overlay.handle_event(mouse_down(at.x, at.y));
        EXPECT_FALSE(overlay.is_open()) << row;
    }
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].id, 7);
    EXPECT_TRUE(opened[0].is_builtin);
    EXPECT_EQ(opened[0].name, "Fire Brawler");
    EXPECT_EQ(opened[1].id, 9);
    EXPECT_FALSE(opened[1].is_builtin);
}

TEST_F(PresetOverlayTest, WithoutAStoreTheListIsEmptyAndNoTryIsSpent) {
    StudioSession session;
    DrawingCanvas c(1, nullptr, std::nullopt, session.link());
    frame_of(c);
    open_load_list(c);
    EXPECT_TRUE(c.preset_overlay().presets().empty());
    click_row(c, 0);  // where the first built-in row stands with a store
    EXPECT_TRUE(c.preset_overlay().rows().empty());
    // The session starts with three tries; a click on the empty list may neither use one up nor
    // count a generation as running.
    EXPECT_EQ(session.tries, 3);
    EXPECT_EQ(session.loading->load(), 0);
    EXPECT_EQ(c.message().frames_left(), 0);
}

TEST(PresetTimeText, MonthDayHourMinuteInLocalTime) {
    {
        ScopedEnv tz("TZ", "UTC");
        // The C library may keep the time zone it read earlier, so it has to be told to read TZ
        // again before local times are formatted.
        tzset();
        EXPECT_EQ(preset_time_text(1709834700.5), "03/07 18:05");  // 2024-03-07 18:05:00.5 UTC
        // 1704067200 is midnight on 1 January 2024 in UTC, which shows that month, day, hour and
        // minute are all padded to two digits.
        EXPECT_EQ(preset_time_text(1704067200.0), "01/01 00:00");
    }
    // The inner block has ended, so TZ holds its former value again; this makes the C library take
    // it up for the tests that follow.
    tzset();
}
