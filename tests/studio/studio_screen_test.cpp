/*
 * Drives a DrawingCanvas the way a frame loop would: mouse, wheel and key events go in through
 * handle_event, draw renders onto a 1280x720 surface, and the tests read back pixels, layout
 * rectangles, model state and returned actions. Layout rectangles move when the active tab
 * changes, because the tabs and swatches hang on a frame whose size depends on the picture, so
 * they are fetched again after a switch. Clicks work from the layout without a prior draw, but the
 * trade button relies on the StudioView given to the last draw, and message lines count down only
 * as frames are drawn.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/surface.h"
#include "render/palette.h"
#include "studio/drawing_canvas.h"
#include "studio/script_editor.h"
#include "platform/fonts.h"
#include "studio/studio_screen.h"
#include "studio_test_util.h"

using namespace studio_test;

namespace {

// Matches the colour that set_color(1) selects, while INK matches the one a new canvas starts
// with; the pixel checks need exact equality.
constexpr Color RED{230, 60, 80};
constexpr Color INK{20, 20, 25};

SurfacePtr screen() { return make_surface(1280, 720); }

// Brightness from 0 to 765 with alpha ignored, used to tell dark text from pale backgrounds.
int channel_sum(Color c) { return c.r + c.g + c.b; }

// The darkest pixel inside a rectangle shrunk by `inset`, as a channel sum.
int darkest(const SDL_Surface* s, Rect r, int inset) {
    // If the inset leaves no area the result stays INT_MAX, which passes any "not darker than"
    // check, so the rectangle must be larger than twice the inset.
    int best = INT_MAX;
    for (int y = r.y + inset; y < r.bottom() - inset; ++y) {
        for (int x = r.x + inset; x < r.right() - inset; ++x) best = std::min(best, channel_sum(get_pixel(s, x, y)));
    }
    return best;
}

// Only an exact match counts, so blended edges of text are ignored and at least one fully covered
// pixel is needed.
bool has_color(const SDL_Surface* s, Rect r, Color c) {
    for (int y = r.y; y < r.bottom(); ++y) {
        for (int x = r.x; x < r.right(); ++x) {
            if (get_pixel(s, x, y) == c) return true;
        }
    }
    return false;
}

// The action comes from the press; the release is sent so that no button is left held for the next
// step, and its result is dropped.
StudioAction click(DrawingCanvas& c, Point p) {
    StudioAction a = c.handle_event(mouse_down(p.x, p.y)).action;
    c.handle_event(mouse_up(p.x, p.y));
    return a;
}

}  // namespace

class StudioScreen : public StudioTest {};

TEST_F(StudioScreen, PaintedAndErasedStrokesShowOnTheScreen) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    const Rect f = c.frame();
    ASSERT_EQ(f, Rect(490, 300, 140, 140));
    stroke(c, Point{f.x + 20, f.y + 20}, Point{f.x + 100, f.y + 20});
    // Erase across the middle of a red band.
    c.model().set_color(1);
    c.handle_event(wheel(4));  // radius 10
    stroke(c, Point{f.x + 10, f.y + 80}, Point{f.x + 130, f.y + 80}, 6);
    // The right button erases. The band runs from 10 to 130, so this hole around 70 sits in its
    // middle and leaves red on both sides.
    c.handle_event(mouse_down(f.x + 70, f.y + 80, SDL_BUTTON_RIGHT));
    c.handle_event(mouse_move(f.x + 70, f.y + 80));
    c.handle_event(mouse_up(f.x + 70, f.y + 80, SDL_BUTTON_RIGHT));

    SurfacePtr s = screen();
    c.draw(s.get(), 0, "Ann", 1, Point{0, 0});
    EXPECT_EQ(get_pixel(s.get(), f.x + 60, f.y + 20), INK);
    EXPECT_EQ(get_pixel(s.get(), f.x + 20, f.y + 80), RED);
    // The erased hole shows the checkerboard: (62, 82) is in square (6, 8), light; (70, 80) in (7, 8), grey.
    EXPECT_EQ(get_pixel(s.get(), f.x + 62, f.y + 82), COL_WHITE);
    EXPECT_EQ(get_pixel(s.get(), f.x + 70, f.y + 80), Color(237, 237, 242));
    // Outside any stroke: the checkerboard too; the frame's outline is near-black.
    EXPECT_EQ(get_pixel(s.get(), f.x + 5, f.y + 45), COL_WHITE);
    // Squares are 10 pixels wide: (15, 45) is in square (1, 4), an odd sum and grey, while (5, 45)
    // above is in (0, 4), an even sum and white.
    EXPECT_EQ(get_pixel(s.get(), f.x + 15, f.y + 45), Color(237, 237, 242));
    EXPECT_EQ(get_pixel(s.get(), f.x + 1, f.y + 50), COL_NEAR_BLACK);
}

TEST_F(StudioScreen, ActiveUnlockedAndLockedTabs) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    SurfacePtr s = screen();
    c.draw(s.get(), 0, "Ann", 1, Point{0, 0});
    ASSERT_EQ(c.layout().tabs.size(), 8u);
    ASSERT_EQ(c.layout().tabs[0].rect, Rect(355, 300, 120, 32));
    // Samples the button's fill near its left edge at half height. It captures by reference, so
    // after a later draw it reads the new picture and the new tab positions.
    auto face = [&](int i) {
        const Rect r = c.layout().tabs[static_cast<size_t>(i)].rect;
        return get_pixel(s.get(), r.x + 5, r.centery());
    };
    EXPECT_EQ(face(0), COL_BLUE);
    EXPECT_EQ(face(1), COL_WHITE);
    EXPECT_EQ(face(7), COL_WHITE);
    // At level 1 the tabs 2 to 6 are locked, while 0, 1 and 7 are open.
    for (int i = 2; i <= 6; ++i) EXPECT_EQ(face(i), COL_LIGHT_GRAY) << i;
    // Locked labels are grey: nothing inside is darker than COL_GRAY; open tabs carry near-black text.
    for (int i = 2; i <= 6; ++i) EXPECT_GE(darkest(s.get(), c.layout().tabs[i].rect, 4), channel_sum(COL_GRAY) - 6) << i;
    EXPECT_LE(darkest(s.get(), c.layout().tabs[1].rect, 4), channel_sum(COL_NEAR_BLACK) + 30);
    EXPECT_NE(c.layout().tabs[2].text.find("(AP 10)"), std::string::npos);
    EXPECT_EQ(c.layout().tabs[2].text, " Super (AP 10)");
    EXPECT_EQ(c.layout().tabs[6].text, " Scripts (AP 30)");

    // Clicks on locked tabs are ignored.
    EXPECT_EQ(click(c, center(c.layout().tabs[2].rect)), StudioAction::none);
    EXPECT_EQ(c.active_tab(), 0);
    // After a switch the column follows the 60 frame and the new tab is the blue one.
    click(c, center(c.layout().tabs[1].rect));
    ASSERT_EQ(c.active_tab(), 1);
    c.draw(s.get(), 1, "Ann", 1, Point{0, 0});
    // The frame shrinks from 140 to 60 around the same centre, so its left and top edges move in
    // by 40: the column goes from 355 to 395 and from 300 to 340.
    EXPECT_EQ(c.layout().tabs[0].rect.x, 395);
    EXPECT_EQ(c.layout().tabs[0].rect.y, 340);
    EXPECT_EQ(face(1), COL_BLUE);
    EXPECT_EQ(face(0), COL_WHITE);
}

TEST_F(StudioScreen, TabColumnHangsOnTheFrame) {
    DrawingCanvas big(5, nullptr, std::nullopt);
    // The column starts 40 pixels further left and higher than at level 1, as it would for a
    // centred frame 80 pixels wider.
    EXPECT_EQ(big.layout().tabs[0].rect, Rect(315, 260, 120, 32));
    // Buttons are 32 high and 36 apart, so tab 7 starts 252 below the first, with gaps of 4
    // between neighbours.
    EXPECT_EQ(big.layout().tabs[7].rect, Rect(315, 260 + 7 * 36, 120, 32));
}

TEST_F(StudioScreen, TabSlotsHitTheirWholeButton) {
    DrawingCanvas c(30, nullptr, std::nullopt);
    // Counting down makes the first click land on tab 7 and open Items; the later passes then all
    // start from the Items layout.
    for (int i = 7; i >= 0; --i) {
        const Rect r = c.layout().tabs[static_cast<size_t>(i)].rect;
        // From the Items tab every tab sits at the 200-square's column.
        click(c, Point{r.right() - 1, r.bottom() - 1});
        EXPECT_EQ(c.active_tab(), i);
        click(c, center(c.layout().tabs[7].rect));
        ASSERT_EQ(c.active_tab(), 7);
    }
    const Rect first = c.layout().tabs[0].rect;
    click(c, Point{first.x, first.y});
    EXPECT_EQ(c.active_tab(), 0);
    // Just left of the column: nothing.
    click(c, center(c.layout().tabs[7].rect));
    click(c, Point{c.layout().tabs[1].rect.x - 1, c.layout().tabs[1].rect.y + 5});
    EXPECT_EQ(c.active_tab(), 7);
}

TEST_F(StudioScreen, SwatchesPickThePaintingColour) {
    DrawingCanvas c(15, nullptr, std::nullopt);
    ASSERT_EQ(c.layout().swatches.size(), 17u);
    const Rect f = c.frame();
    // px = frame right + 24, py = frame top - 20; three a row, 30 apart.
    EXPECT_EQ(c.layout().swatches[0], Rect(f.right() + 24, f.y - 2, 26, 26));
    // Index 4 is row 1, column 1: x is 24 + 30 = 54 and y is -2 + 30 = 28. Index 16 is row 5,
    // column 1, which gives 54 and 148.
    EXPECT_EQ(c.layout().swatches[4], Rect(f.right() + 54, f.y + 28, 26, 26));
    EXPECT_EQ(c.layout().swatches[16], Rect(f.right() + 54, f.y + 148, 26, 26));
    // Counting down ends on colour 0, so the gap click that follows must leave 0 in place.
    // Swatches are 26 wide at a spacing of 30, which makes the gap 4 pixels.
    for (int i = 16; i >= 0; --i) {
        EXPECT_EQ(click(c, center(c.layout().swatches[static_cast<size_t>(i)])), StudioAction::none);
        EXPECT_EQ(c.model().color_index(), i);
    }
    // The gap between two swatches and the last swatch's far corner.
    click(c, Point{c.layout().swatches[0].right() + 1, c.layout().swatches[0].y + 5});
    EXPECT_EQ(c.model().color_index(), 0);
    click(c, Point{c.layout().swatches[5].right() - 1, c.layout().swatches[5].bottom() - 1});
    EXPECT_EQ(c.model().color_index(), 5);

    SurfacePtr s = screen();
    c.draw(s.get(), 0, "", 15, Point{0, 0});
    const Rect sw = c.layout().swatches[5];
    EXPECT_EQ(get_pixel(s.get(), sw.centerx(), sw.centery()), c.model().colors()[5]);
    EXPECT_EQ(get_pixel(s.get(), sw.x + 1, sw.centery()), COL_NEAR_BLACK);  // the chosen one's thick outline
    // A swatch that is not chosen has a thinner outline, so its own colour already shows one pixel
    // in from the edge.
    EXPECT_EQ(get_pixel(s.get(), c.layout().swatches[4].x + 1, c.layout().swatches[4].centery()), c.model().colors()[4]);
}

TEST_F(StudioScreen, FightIsAcceptedOnEveryTab) {
    DrawingCanvas c(30, nullptr, std::nullopt);
    for (int tab = 0; tab < 8; ++tab) {
        click(c, center(c.layout().tabs[static_cast<size_t>(tab)].rect));
        ASSERT_EQ(c.active_tab(), tab);
        EXPECT_EQ(c.layout().fight.rect, Rect(800, 640, 160, 50));
        EXPECT_EQ(click(c, Point{800, 640}), StudioAction::fight) << tab;
        // The button covers x from 800 to 959 and y from 640 to 689; this is its last pixel, and
        // the two points below are the first ones outside.
        EXPECT_EQ(click(c, Point{959, 689}), StudioAction::fight) << tab;
        EXPECT_EQ(click(c, Point{960, 689}), StudioAction::none) << tab;
        EXPECT_EQ(click(c, Point{800, 639}), StudioAction::none) << tab;
    }
    SurfacePtr s = screen();
    c.draw(s.get(), 0, "", 30, Point{0, 0});
    EXPECT_EQ(get_pixel(s.get(), 810, 665), COL_GREEN);
}

TEST_F(StudioScreen, PresetButtonsReactOnlyOnPictureTabs) {
    DrawingCanvas c(30, nullptr, std::nullopt);
    click(c, center(c.layout().tabs[1].rect));
    ASSERT_TRUE(c.layout().save_preset && c.layout().load_preset);
    // Taken while a picture tab is open and reused on tabs 6 and 7, where the same screen points
    // must do nothing.
    const Point save = center(*c.layout().save_preset), load = center(*c.layout().load_preset);
    // Side by side, clear of the reminder line above FIGHT!.
    EXPECT_EQ(c.layout().load_preset->y, c.layout().save_preset->y);
    EXPECT_EQ(c.layout().load_preset->x, c.layout().save_preset->right() + 6);
    EXPECT_LE(c.layout().load_preset->bottom(), SCREEN_H - 100);
    EXPECT_EQ(click(c, save), StudioAction::save_preset);
    EXPECT_TRUE(c.preset_overlay().is_open() && c.preset_overlay().save_mode());
    // Closes the overlay so that the next click is tried on the bare studio; is_open would
    // otherwise also stay true from the save step.
    c.handle_event(key(SDLK_ESCAPE));
    EXPECT_EQ(click(c, load), StudioAction::load_preset);
    EXPECT_TRUE(c.preset_overlay().is_open() && !c.preset_overlay().save_mode());
    c.handle_event(key(SDLK_ESCAPE));
    for (int tab : {6, 7}) {
        click(c, center(c.layout().tabs[static_cast<size_t>(tab)].rect));
        ASSERT_EQ(c.active_tab(), tab);
        EXPECT_EQ(click(c, save), StudioAction::none);
        EXPECT_EQ(click(c, load), StudioAction::none);
        EXPECT_FALSE(c.preset_overlay().is_open());
    }
}

TEST_F(StudioScreen, ScriptBlocksCycleAndShow) {
    DrawingCanvas c(30, nullptr, std::nullopt);
    click(c, center(c.layout().tabs[6].rect));
    ASSERT_EQ(c.active_tab(), 6);
    ASSERT_EQ(c.layout().script_boxes.size(), 4u);
    EXPECT_EQ(c.layout().script_boxes.at("ON SHOOT"), Rect(610, 325, 140, 36));
    EXPECT_EQ(c.layout().script_boxes.at("ALWAYS"), Rect(610, 565, 140, 36));

    const Point shoot = center(c.layout().script_boxes.at("ON SHOOT"));
    const std::vector<std::string> shoot_cycle{"TRIPLE SHOT", "PAINT TRAIL", "BOOMERANG", "SPREAD SHOT",
                                               "HOMING SHOT", "GHOST SHOT",  "BOUNCY SHOT", "NONE"};
    // Eight clicks run through the seven blocks and back to NONE, so the wrap at the end of the
    // list is covered too.
    for (const std::string& expected : shoot_cycle) {
        click(c, shoot);
        EXPECT_EQ(c.model().scripts().at("ON SHOOT"), expected);
    }
    // Five clicks end on NONE, which fits a cycle of four blocks and NONE for this trigger.
    for (int i = 0; i < 5; ++i) click(c, center(c.layout().script_boxes.at("ON KILL")));
    EXPECT_EQ(c.model().scripts().at("ON KILL"), "NONE");
    click(c, center(c.layout().script_boxes.at("ALWAYS")));
    EXPECT_EQ(c.model().scripts().at("ALWAYS"), "ORBIT SHIELD");

    SurfacePtr s = screen();
    c.draw(s.get(), 0, "", 30, Point{0, 0});
    const Rect always = c.layout().script_boxes.at("ALWAYS"), hit = c.layout().script_boxes.at("ON HIT");
    // A box with a block set is drawn green; ON HIT has not been clicked yet and stays light grey.
    EXPECT_EQ(get_pixel(s.get(), always.x + 6, always.centery()), COL_GREEN);
    EXPECT_EQ(get_pixel(s.get(), hit.x + 6, hit.centery()), COL_LIGHT_GRAY);
    EXPECT_EQ(get_pixel(s.get(), c.frame().x + 26, hit.centery()), COL_ORANGE);  // the trigger box

    // The last block wraps to NONE. An unknown block or an unknown trigger also gives NONE, so a
    // script with an unfamiliar name can still be clicked on.
    EXPECT_EQ(next_script_block("ON SHOOT", "BOUNCY SHOT"), "NONE");
    EXPECT_EQ(next_script_block("ON HIT", "NO SUCH BLOCK"), "NONE");
    EXPECT_EQ(next_script_block("NO TRIGGER", "NONE"), "NONE");
    // A block from elsewhere neither stops the screen nor the click.
    c.model().set_script("ON HIT", "MYSTERY");
    c.draw(s.get(), 1, "", 30, Point{0, 0});
    click(c, center(hit));
    EXPECT_EQ(c.model().scripts().at("ON HIT"), "NONE");
}

TEST_F(StudioScreen, ItemsTabEquipsOwnedItems) {
    StudioDb db;
    ASSERT_TRUE(db.db->set_dust(db.pid, 250.0, std::vector<std::string>{"cursor_hat", "music_box"}, std::vector<std::string>{}));
    DrawingCanvas c(1, db.db.get(), db.pid);
    click(c, center(c.layout().tabs[7].rect));
    ASSERT_EQ(c.active_tab(), 7);
    ASSERT_EQ(c.layout().item_boxes.size(), 2u);
    EXPECT_EQ(c.layout().item_boxes.at("cursor_hat"), Rect(520, 530, 200, 36));
    EXPECT_EQ(c.layout().item_boxes.at("music_box"), Rect(800, 530, 200, 36));

    // Item boxes react to the press alone; no release is sent here.
    StudioResult r = c.handle_event(mouse_down(810, 540));
    EXPECT_EQ(r, (StudioResult{StudioAction::update_equipped, {"music_box"}}));
    r = c.handle_event(mouse_down(530, 540));
    // The result carries the whole new list, not just the item clicked, and newly equipped items
    // go to the end, so the order follows the clicks.
    EXPECT_EQ(r, (StudioResult{StudioAction::update_equipped, {"music_box", "cursor_hat"}}));
    EXPECT_EQ(db.db->get_dust(db.pid)->equipped_items, (std::vector<std::string>{"music_box", "cursor_hat"}));

    SurfacePtr s = screen();
    StudioView view;
    view.owned_items = {"cursor_hat", "music_box"};
    // Drawing uses the view and not the store: the database has both items equipped by now, but
    // the hat is left out here and so must be drawn as merely owned.
    view.equipped_items = {"music_box"};
    c.draw(s.get(), 0, "", 1, Point{0, 0}, view);
    EXPECT_EQ(get_pixel(s.get(), 810, 540), COL_GREEN);  // equipped
    EXPECT_EQ(get_pixel(s.get(), 530, 540), COL_BLUE);   // owned
    EXPECT_EQ(get_pixel(s.get(), 470, 290), COL_WHITE);  // the panel

    // A press on an equipped item takes it off and keeps the rest; the change is in the database
    // by the time the event returns.
    r = c.handle_event(mouse_down(810, 540));
    EXPECT_EQ(r, (StudioResult{StudioAction::update_equipped, {"cursor_hat"}}));
    EXPECT_EQ(db.db->get_dust(db.pid)->equipped_items, (std::vector<std::string>{"cursor_hat"}));

    // An item the profile does not own does nothing.
    ASSERT_TRUE(db.db->set_dust(db.pid, 250.0, std::vector<std::string>{"cursor_hat"}));
    // No draw has happened since the store changed, so the press has to look up ownership in the
    // database and not in the last view.
    EXPECT_EQ(c.handle_event(mouse_down(810, 540)).action, StudioAction::none);
    view.owned_items = {"cursor_hat"};
    c.draw(s.get(), 1, "", 1, Point{0, 0}, view);
    EXPECT_EQ(get_pixel(s.get(), 810, 540), COL_LIGHT_GRAY);
}

TEST_F(StudioScreen, TheMusicBoxCardNamesThePlayersThrowKeysWithinTheCard) {
    constexpr int width = 200;
    EXPECT_EQ(music_box_card_line("E", width), "Press E in-game to throw.");
    EXPECT_EQ(music_box_card_line("Q", width), "Press Q in-game to throw.");
    // Both a dash and an empty text mean that no throw key is set, and the card then points to the
    // settings.
    EXPECT_EQ(music_box_card_line("-", width), "Set a throw key in SETTINGS.");
    EXPECT_EQ(music_box_card_line("", width), "Set a throw key in SETTINGS.");
    for (const char* keys : {"Q / Right Ctrl", "Left Shift / Right Shift", "Keypad Enter / Right Alt"}) {
        const std::string line = music_box_card_line(keys, width);
        // Measured at text size 14. Long key names do not fit the full sentence in 200 pixels, so
        // a shorter form beginning with "Throw: " is expected.
        EXPECT_LE(text_size(line, TextStyle{14}).x, width) << line;
        // rfind with position 0 can match only at the start of the string, which makes this a
        // prefix check.
        EXPECT_EQ(line.rfind("Throw: ", 0), 0u) << line;
    }
}

TEST_F(StudioScreen, ItemsTabWithoutAStoreShowsNothing) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    click(c, center(c.layout().tabs[7].rect));
    SurfacePtr s = screen();
    StudioView view;
    view.owned_items = {"cursor_hat"};
    c.draw(s.get(), 0, "", 1, Point{0, 0}, view);
    // The view claims an owned hat, yet without a database and profile no box is laid out, so the
    // press at the hat's usual place finds nothing.
    EXPECT_TRUE(c.layout().item_boxes.empty());
    EXPECT_EQ(c.handle_event(mouse_down(530, 540)).action, StudioAction::none);
    EXPECT_EQ(get_pixel(s.get(), 530, 540), COL_OFF_WHITE);
}

TEST_F(StudioScreen, MessageLinesRunForTheirCount) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    c.show_message("Preset loaded!", 120);
    c.show_reminder("Please draw your entire locker first!", 180);
    SurfacePtr s = screen();
    const Rect top_band{440, 128, 400, 22}, bottom_band{400, 620, 480, 22};
    int shown = 0, reminders = 0;
    // 200 frames outlast both counts, so the sums give the exact number of frames each line was
    // visible and also show that it disappears.
    for (int frame = 0; frame < 200; ++frame) {
        c.draw(s.get(), frame, "", 1, Point{0, 0});
        shown += has_color(s.get(), top_band, COL_GREEN);
        reminders += has_color(s.get(), bottom_band, Color(230, 60, 80));
    }
    EXPECT_EQ(shown, 120);
    EXPECT_EQ(reminders, 180);
    EXPECT_EQ(c.message().frames_left(), 0);
    EXPECT_EQ(c.reminder().frames_left(), 0);

    // A failure shows in the error colour, and the line keeps clear of the help line above it.
    c.show_failure("No tries left! Contact someone", 30);
    // One draw is enough here, since the line is visible from the first frame after it is set.
    c.draw(s.get(), 300, "", 1, Point{0, 0});
    EXPECT_TRUE(has_color(s.get(), top_band, Color(230, 60, 80)));
    EXPECT_FALSE(has_color(s.get(), top_band, COL_GREEN));
    const Rect help{440, 106, 400, 16};
    EXPECT_FALSE(has_color(s.get(), help, Color(230, 60, 80))) << "the help line stays readable";
}

TEST_F(StudioScreen, TradeButtonOnlyWithAPeer) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    const Point trade{680, 665};
    SurfacePtr s = screen();
    c.draw(s.get(), 0, "", 1, Point{0, 0});
    // The last draw had no peer, so the press is ignored although it falls where the button would
    // be.
    EXPECT_EQ(click(c, trade), StudioAction::none);
    EXPECT_FALSE(c.trade_offered());
    EXPECT_EQ(get_pixel(s.get(), 610, 665), COL_OFF_WHITE);

    StudioView view;
    view.has_peer = true;
    view.opponent_offered = true;
    // handle_event takes no view, so this draw is what tells the canvas about the peer before the
    // next click.
    c.draw(s.get(), 1, "", 1, Point{0, 0}, view);
    EXPECT_EQ(c.layout().trade.rect, Rect(600, 640, 160, 50));
    EXPECT_EQ(get_pixel(s.get(), 610, 665), COL_BLUE);
    EXPECT_TRUE(has_color(s.get(), Rect{620, 620, 120, 18}, COL_GOLD));  // "Opponent Offered!"
    EXPECT_FALSE(has_color(s.get(), Rect{640, 692, 100, 18}, COL_GREEN));

    EXPECT_EQ(click(c, trade), StudioAction::trade_offer);
    EXPECT_TRUE(c.trade_offered());
    c.draw(s.get(), 2, "", 1, Point{0, 0}, view);
    EXPECT_TRUE(has_color(s.get(), Rect{640, 692, 100, 18}, COL_GREEN));  // "Sent Offer"
    // The same button toggles: the canvas remembers its own offer, so the second click withdraws
    // it without any change to the view.
    EXPECT_EQ(click(c, trade), StudioAction::trade_cancel);
    EXPECT_FALSE(c.trade_offered());
    c.draw(s.get(), 3, "", 1, Point{0, 0}, view);
    EXPECT_FALSE(has_color(s.get(), Rect{640, 692, 100, 18}, COL_GREEN));
}

TEST_F(StudioScreen, TitleOverrideAndHeader) {
    DrawingCanvas c(7, nullptr, std::nullopt);
    SurfacePtr plain = screen(), multi = screen();
    c.draw(plain.get(), 0, "Ann", 7, Point{0, 0});
    StudioView view;
    view.title_override = "Draw Your Fighter! (Multiplayer)";
    c.draw(multi.get(), 0, "Ann", 7, Point{0, 0}, view);
    // Scans the title band, rows 74 to 97, column by column from the left and returns the first
    // column with a dark pixel, or -1 if the band has none.
    auto leftmost_ink = [](const SDL_Surface* s) {
        for (int x = 0; x < 1280; ++x) {
            for (int y = 74; y < 98; ++y) {
                if (channel_sum(get_pixel(s, x, y)) < 200) return x;
            }
        }
        return -1;
    };
    const int a = leftmost_ink(plain.get()), b = leftmost_ink(multi.get());
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Centred text grows by half its extra width on each side, so a start more than 40 pixels
    // further left means over 80 pixels of added width.
    EXPECT_LT(b, a - 40);  // the longer title is centred further left
    EXPECT_LT(a, 1280 / 2 - 50);
    // The navigation bar shows LOCKER active.
    EXPECT_EQ(get_pixel(plain.get(), 346 + 2 + 8, 16), Color(255, 204, 0));
    // "Art Pass Lv 7" in gold at the top right.
    EXPECT_TRUE(has_color(plain.get(), Rect{1160, 76, 110, 18}, COL_GOLD));
}

TEST_F(StudioScreen, ReleaseOnAnotherTabEndsTheEraser) {
    DrawingCanvas c(30, nullptr, std::nullopt);
    fill(c.model().picture(0), RED);
    const Rect f = c.frame();
    c.handle_event(mouse_down(f.x + 50, f.y + 50, SDL_BUTTON_RIGHT));
    ASSERT_TRUE(c.model().erasing());
    click(c, center(c.layout().tabs[6].rect));
    // Released on the script tab and far from the frame; the eraser must still end, or the move
    // after returning to tab 0 would cut a hole.
    c.handle_event(mouse_up(0, 0, SDL_BUTTON_RIGHT));
    EXPECT_FALSE(c.model().erasing());
    click(c, center(c.layout().tabs[0].rect));
    c.handle_event(mouse_move(f.x + 60, f.y + 60));
    // The picture has 220 pixels a side at this level, so every one of its 48400 pixels must still
    // be opaque.
    EXPECT_EQ(opaque_count(c.model().picture(0)), 220 * 220);
}

TEST_F(StudioScreen, PreviewShowsTheCharacterOnEveryPictureTab) {
    DrawingCanvas c(1, nullptr, std::nullopt);
    fill(c.model().picture(0), RED);
    click(c, center(c.layout().tabs[1].rect));
    SurfacePtr s = screen();
    c.draw(s.get(), 0, "", 1, Point{0, 0});
    const Rect f = c.frame();
    const PictureColumn col = picture_column(f, 6);
    EXPECT_EQ(get_pixel(s.get(), col.px + 26, col.vy + 40), RED);
    // Two pixels in from the column's edge the preview's white margin shows, so the character does
    // not fill the whole box.
    EXPECT_EQ(get_pixel(s.get(), col.px + 2, col.vy + 40), COL_WHITE);
    // A change to the character shows in the next frame.
    fill(c.model().picture(0), Color(60, 120, 255));
    c.draw(s.get(), 1, "", 1, Point{0, 0});
    EXPECT_EQ(get_pixel(s.get(), col.px + 26, col.vy + 40), Color(60, 120, 255));

    // While a stroke is painted the preview catches up within six frames, and
    // the frame after the release shows the finished picture.
    click(c, center(c.layout().tabs[0].rect));
    // The frame and the preview column are read again because the switch to tab 0 changed the
    // frame's size.
    const Rect cf = c.frame();
    const PictureColumn ccol = picture_column(cf, 6);
    const Point preview_spot{ccol.px + 26, ccol.vy + 40};
    c.handle_event(mouse_down(cf.x + 70, cf.y + 70));
    c.draw(s.get(), 2, "", 1, Point{0, 0});
    // Changes the picture directly while the button is held, so the preview can pick it up only
    // through its own refresh during the stroke.
    fill(c.model().picture(0), RED);
    int frames = 0;
    // The limit of 20 keeps a preview that never refreshes from looping forever; the check after
    // the loop then fails instead.
    while (get_pixel(s.get(), preview_spot.x, preview_spot.y) != RED && frames < 20) {
        c.draw(s.get(), 3 + frames, "", 1, Point{0, 0});
        ++frames;
    }
    // The surface still holds the frame drawn before the fill, so at least one more draw is needed
    // to see red.
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 6);
    fill(c.model().picture(0), Color(50, 190, 90));
    c.handle_event(mouse_up(cf.x + 70, cf.y + 70));
    // A single draw after the release must show the new colour, without the wait of up to six
    // frames allowed during the stroke.
    c.draw(s.get(), 30, "", 1, Point{0, 0});
    EXPECT_EQ(get_pixel(s.get(), preview_spot.x, preview_spot.y), Color(50, 190, 90));
}
