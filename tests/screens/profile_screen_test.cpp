/*
 * Feeds made-up SDL events to the profile screen, backed by a real ProfileDB in a temporary
 * folder, and checks its state, its returned results, the stored profiles and the drawn pixels. A
 * click on a row opens the 2D/3D picker, and only a choice there returns a "select" result.
 * Creating a profile, by typed name or browser prompt, leads into the same picker, while deleting
 * goes through a question first. The screen reads the store when it is constructed, so tests add
 * their profiles before that or call refresh(). Its waiting times are counted in draws, so a test
 * lets time pass by drawing frames.
 */
#include "screens/profile_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/browser_bridge.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/palette.h"
#include "screens/screen_test_util.h"
#include "storage/storage_fixture.h"

namespace {

Point centre_of(const Rect& r) { return Point{r.centerx(), r.centery()}; }

// Gives each test its own empty store and the screen size that the fixed click positions assume.
class ProfileScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_screen_size(1280, 720);
        db = std::make_unique<ProfileDB>(test_locations(dir));
    }

    // Profiles created oldest first, so the list shows the last one at the top.
    void make_profiles(int n) {
        // A failed ASSERT leaves only this helper and not the calling test, which is why tests
        // that depend on the number check the list size again.
        for (int i = 0; i < n; ++i) ASSERT_TRUE(db->create_profile("P" + std::to_string(i)));
    }

    // The default mouse position lies outside every row and button, so nothing looks hovered.
    SurfacePtr drawn(ProfileScreen& screen, Point mouse = {0, 0}) {
        SurfacePtr s = make_surface(1280, 720);
        screen.draw(s.get(), 0, mouse);
        return s;
    }

    // Declared before db on purpose: members are destroyed in reverse order, so the database goes
    // away before its folder does.
    TempDir dir;
    std::unique_ptr<ProfileDB> db;
};

TEST_F(ProfileScreenTest, GeometryAt1280x720) {
    // Rows are 70 apart and 58 high, so row 7 starts at 140 + 7 * 70 = 630 and reaches y 687. The
    // create button covers y 620 to 663 and so lies over part of that row, which a later test
    // relies on.
    EXPECT_EQ(profile_row_rect(0), (Rect{420, 140, 440, 58}));
    EXPECT_EQ(profile_row_rect(7), (Rect{420, 630, 440, 58}));
    // The box is centred in its row, with (58 - 30) / 2 = 14 pixels above and below it.
    EXPECT_EQ(profile_delete_rect(0), (Rect{810, 154, 36, 30}));
    EXPECT_EQ(picker_2d_rect(), (Rect{520, 315, 240, 35}));
    EXPECT_EQ(picker_3d_rect(), (Rect{520, 360, 240, 35}));
    ProfileScreen screen(*db);
    EXPECT_EQ(screen.create_button.rect, (Rect{560, 620, 160, 44}));
    EXPECT_EQ(screen.proceed_button.rect, (Rect{580, 410, 120, 38}));
}

TEST_F(ProfileScreenTest, EmptyDatabaseShowsTheHintAndOnlyTheCreateButton) {
    ProfileScreen screen(*db);
    ASSERT_TRUE(screen.profiles.empty());
    SurfacePtr s = drawn(screen);
    EXPECT_GT(count_near(s.get(), Rect{510, 200, 240, 20}, COL_GRAY, 10), 20) << "empty-list text";
    // This point would be inside row 0 if there were one.
    EXPECT_EQ(get_pixel(s.get(), 430, 150), COL_OFF_WHITE) << "no row drawn";
    EXPECT_EQ(get_pixel(s.get(), 566, 626), COL_GREEN) << "create button face";
    // A click where a row would be does nothing.
    EXPECT_FALSE(screen.handle_event(left_click(500, 160)));
    EXPECT_TRUE(screen.list_mode());
}

TEST_F(ProfileScreenTest, CreateButtonWinsOverTheEighthRowItCovers) {
    make_profiles(8);
    ProfileScreen screen(*db);
    ASSERT_EQ(screen.profiles.size(), 8u);
    const int eighth = screen.profiles[7].id;

    // The last point is the button's final pixel, 560 + 160 - 1 and 620 + 44 - 1, since right and
    // bottom edges are exclusive.
    for (Point p : {Point{640, 650}, Point{560, 630}, Point{719, 663}}) {  // inside both the button and row 7
        screen.handle_event(left_click(p));
        EXPECT_TRUE(screen.creating) << p.x << "," << p.y;
        EXPECT_FALSE(screen.show_dimension_picker);
        // Escape closes the name entry again, because clicks are ignored while it is open and the
        // next point would have no effect.
        screen.handle_event(key_down(SDLK_ESCAPE));
    }

    // The parts of row 7 that the button leaves free open the picker for it.
    for (Point p : {Point{450, 650}, Point{559, 640}, Point{720, 640}, Point{640, 664}, Point{640, 687}}) {
        // The points 559 and 720 are the first columns beside the button and 664 is the first row
        // below it. 687 is the last row of the list entry, so both borders are tested to the
        // pixel.
        ASSERT_TRUE(screen.list_mode());
        screen.handle_event(left_click(p));
        EXPECT_TRUE(screen.show_dimension_picker) << p.x << "," << p.y;
        EXPECT_EQ(screen.picker_pid, eighth);
        screen.handle_event(key_down(SDLK_ESCAPE));
    }
}

TEST_F(ProfileScreenTest, DeleteBoxAsksFirstAndNoKeepsTheProfile) {
    make_profiles(3);
    ProfileScreen screen(*db);
    ASSERT_EQ(screen.profiles.size(), 3u);
    // The ids are noted now because positions in the list shift after a deletion while ids do not.
    const int first = screen.profiles[0].id, second = screen.profiles[1].id, third = screen.profiles[2].id;
    const Rect del = profile_delete_rect(1);

    // Just outside the box the row opens the picker instead.
    screen.handle_event(left_click(del.x - 1, del.y + 5));
    EXPECT_TRUE(screen.show_dimension_picker);
    EXPECT_EQ(screen.picker_pid, second);
    screen.handle_event(key_down(SDLK_ESCAPE));

    // X asks; NO, Escape and a second press on X (a double click) keep the profile.
    for (const SDL_Event& no : {left_click(centre_of(delete_no_rect())), key_down(SDLK_ESCAPE),
                                left_click(del.right() - 1, del.bottom() - 1)}) {
        // Closing the question can leave the rows deaf for some frames. Clearing the count lets
        // the next press on X be taken without drawing those frames.
        screen.settle_frames = 0;
        screen.handle_event(left_click(del.right() - 1, del.bottom() - 1));
        ASSERT_EQ(screen.delete_pid, std::optional<int>(second));
        EXPECT_EQ(screen.delete_name, "P1");
        EXPECT_FALSE(screen.list_mode());
        screen.handle_event(no);
        // Picks out the repeated press on X. It hits neither YES nor NO, so the question stays
        // open and has to be closed by Escape before the next round.
        if (no.type == SDL_MOUSEBUTTONDOWN && !delete_no_rect().contains(Point{no.button.x, no.button.y})) {
            EXPECT_EQ(screen.delete_pid, std::optional<int>(second)) << "a press beside the buttons changes nothing";
            screen.handle_event(key_down(SDLK_ESCAPE));
        }
        EXPECT_TRUE(screen.list_mode());
        // The store is asked as well as the screen, since a list that still looks right would not
        // prove that nothing was deleted.
        EXPECT_EQ(db->list_profiles().size(), 3u);
        EXPECT_TRUE(db->get_profile(second));
    }

    // YES deletes the profile asked about, and the rows below move up.
    screen.settle_frames = 0;
    screen.handle_event(left_click(del.x + 2, del.y + 2));
    // YES acts at once. Only presses on the list that reappears have to wait, so nothing needs
    // resetting between these two clicks.
    screen.handle_event(left_click(centre_of(delete_yes_rect())));
    EXPECT_TRUE(screen.list_mode());
    ASSERT_EQ(screen.profiles.size(), 2u);
    EXPECT_EQ(screen.profiles[0].id, first);
    EXPECT_EQ(screen.profiles[1].id, third);
    EXPECT_FALSE(db->get_profile(second)) << "deleted from the store";
    EXPECT_EQ(db->list_profiles().size(), 2u);
}

TEST_F(ProfileScreenTest, ASecondPressRightAfterTheQuestionNeverReachesAnotherProfile) {
    make_profiles(6);
    ProfileScreen screen(*db);
    // YES and NO lie over the rows of the list, and neither on a delete box.
    for (int i = 0; i < 6; ++i) {
        // If a button lay over a delete box, the second press of a double click on X could answer
        // the question, or one on NO could ask about another profile.
        EXPECT_FALSE(delete_yes_rect().intersects(profile_delete_rect(i))) << i;
        EXPECT_FALSE(delete_no_rect().intersects(profile_delete_rect(i))) << i;
    }
    const Point yes = centre_of(delete_yes_rect());
    // The rest of the test depends on this overlap: YES is pressed at a spot that belongs to row 3
    // once the list is back.
    ASSERT_TRUE(profile_row_rect(3).contains(yes));
    const int asked = screen.profiles[3].id, next = screen.profiles[4].id;

    screen.handle_event(left_click(centre_of(profile_delete_rect(3))));
    drawn(screen);  // the question shows for a while: the rows keep still under it
    EXPECT_EQ(screen.profiles[3].id, asked);
    screen.handle_event(left_click(yes));
    ASSERT_FALSE(db->get_profile(asked));
    ASSERT_EQ(screen.profiles[3].id, next) << "the row under YES now holds the next profile";
    // A double click's second press lands on that row, or its X: nothing happens.
    screen.handle_event(left_click(yes));
    // No frame has been drawn since the deletion, so the waiting count is still full and both
    // presses have to be dropped.
    screen.handle_event(left_click(centre_of(profile_delete_rect(3))));
    EXPECT_TRUE(screen.list_mode());
    EXPECT_TRUE(db->get_profile(next));
    // Once the rows have stood still for a moment they answer again.
    for (int i = 0; i < DELETE_SETTLE_FRAMES; ++i) drawn(screen);
    // Draws count the wait down, and after DELETE_SETTLE_FRAMES of them the very same click opens
    // the picker.
    screen.handle_event(left_click(yes));
    EXPECT_TRUE(screen.show_dimension_picker);
    EXPECT_EQ(screen.picker_pid, next);
}

TEST_F(ProfileScreenTest, TheQuestionNamesTheProfileAndFitsItsCard) {
    make_profiles(1);
    ProfileScreen screen(*db);
    // The width checks mean something only while this matches the style in which the title is
    // drawn.
    const TextStyle title_style{20, true};
    EXPECT_EQ(delete_question_title("Ada"), "Delete Ada?");
    // Even a name far too wide keeps its beginning, so the player can still tell which profile is
    // meant.
    EXPECT_EQ(delete_question_title("WWWWWWWWWWWWWWWWWWWW").substr(0, 10), "Delete WWW");
    // Names from the browser prompt have no length limit; the question shortens them.
    for (const std::string& name : {std::string(20, 'W'), std::string(300, 'M'), std::string(999000, 'x'),
                                    std::string("Zoë ") + std::string(80, 'e') + "ü"}) {
        const std::string title = delete_question_title(name);
        // The title has to leave 20 pixels free on each side of the card. The longest name here
        // has 999000 characters, so shortening also has to cope with very large input.
        EXPECT_LE(text_size(title, title_style).x, delete_question_rect().w - 40) << name.size();
        EXPECT_EQ(title.substr(0, 7), "Delete ");
        EXPECT_EQ(title.back(), '?');
        // The dots are required only when the full question would be too wide. A name of 20 wide
        // letters may or may not fit, depending on the font, so the test measures it.
        if (text_size("Delete " + name + "?", title_style).x > delete_question_rect().w - 40) {
            EXPECT_EQ(title.substr(title.size() - 4), "...?") << "shortened visibly";
        }
    }
    // On screen: the card, the title inside it, YES in red and NO.
    screen.handle_event(left_click(centre_of(profile_delete_rect(0))));
    // The name is set directly on the open question, which tests the drawing with a long name
    // without storing such a profile.
    screen.delete_name = std::string(300, 'M');
    SurfacePtr s = drawn(screen);
    const Rect card = delete_question_rect();
    EXPECT_EQ(get_pixel(s.get(), card.x + 30, card.y + 150), COL_WHITE) << "card";
    EXPECT_GT(count_near(s.get(), Rect{card.x + 20, card.y + 24, card.w - 40, 24}, COL_NEAR_BLACK, 20), 200) << "title";
    // (The card's hand-drawn border wobbles a few pixels either side of its edge.)
    EXPECT_EQ(count_near(s.get(), Rect{card.x - 40, card.y + 24, 30, 24}, COL_NEAR_BLACK, 20), 0) << "nothing spills left";
    EXPECT_EQ(count_near(s.get(), Rect{card.right() + 10, card.y + 24, 30, 24}, COL_NEAR_BLACK, 20), 0)
        << "nothing spills right";
    EXPECT_GT(count_near(s.get(), Rect{card.x + 20, card.y + 62, card.w - 40, 18}, COL_DARK_GRAY, 20), 30) << "detail line";
    EXPECT_EQ(get_pixel(s.get(), delete_yes_rect().x + 8, delete_yes_rect().y + 21), COL_RED);
    // NO is recognised by its dark label, while YES is checked by its red fill.
    EXPECT_GT(count_near(s.get(), delete_no_rect(), COL_NEAR_BLACK, 20), 10) << "NO";
}

TEST_F(ProfileScreenTest, PickerRowsSelectAtOnce) {
    make_profiles(2);
    ProfileScreen screen(*db);
    const int top = screen.profiles[0].id;

    screen.handle_event(left_click(500, 160));
    ASSERT_TRUE(screen.show_dimension_picker);
    EXPECT_EQ(screen.selected_dimension, "2D");
    // One click on a row both picks the view and ends the picker. The last field of the result is
    // true for 3D and false for 2D.
    const auto three_d = screen.handle_event(left_click(picker_3d_rect().x + 5, picker_3d_rect().y + 5));
    EXPECT_EQ(three_d, (ProfileScreenResult{"select", top, true}));
    EXPECT_FALSE(screen.show_dimension_picker);

    screen.handle_event(left_click(500, 160));
    // The 3D choice made just before must not carry over to the next opening.
    EXPECT_EQ(screen.selected_dimension, "2D") << "every opening starts at 2D";
    const auto two_d = screen.handle_event(left_click(picker_2d_rect().right() - 1, picker_2d_rect().bottom() - 1));
    EXPECT_EQ(two_d, (ProfileScreenResult{"select", top, false}));
}

TEST_F(ProfileScreenTest, ProceedReturnAndSpaceSelectWithTheMarkedView) {
    make_profiles(2);
    ProfileScreen screen(*db);
    const int second = screen.profiles[1].id;

    struct Case {
        const char* what;
        SDL_Event event;
    } cases[] = {
        {"PROCEED", left_click(640, 429)},
        {"Return", key_down(SDLK_RETURN)},
        {"keypad Enter", key_down(SDLK_KP_ENTER)},
        {"Space", key_down(SDLK_SPACE)},
    };
    for (const Case& c : cases) {
        // Each case ends with a selection that closes the picker, so it has to be opened anew. The
        // click at x 500 is well left of the delete box, which starts at 810.
        screen.handle_event(left_click(500, profile_row_rect(1).y + 10));
        ASSERT_TRUE(screen.show_dimension_picker) << c.what;
        EXPECT_EQ(screen.handle_event(c.event), (ProfileScreenResult{"select", second, false}))
            << c.what << " selects the preselected 2D view";
    }
}

TEST_F(ProfileScreenTest, EscapeAndStrayInputInThePickerSelectNothing) {
    make_profiles(1);
    ProfileScreen screen(*db);
    screen.handle_event(left_click(500, 160));
    ASSERT_TRUE(screen.show_dimension_picker);
    // Clicks outside the rows and PROCEED, other keys and typed text do nothing.
    for (const SDL_Event& e : {left_click(100, 100), left_click(640, 352), key_down(SDLK_a), typed("a")}) {
        // The point 640, 352 falls in the gap between the 2D row, which ends at 349, and the 3D
        // row, which starts at 360. Neither may claim it.
        EXPECT_FALSE(screen.handle_event(e));
        EXPECT_TRUE(screen.show_dimension_picker);
    }
    // Escape closes the picker but returns no result, so the caller does not start with a profile
    // nobody chose.
    EXPECT_FALSE(screen.handle_event(key_down(SDLK_ESCAPE)));
    EXPECT_TRUE(screen.list_mode());
}

TEST_F(ProfileScreenTest, NameEntryHoldsTwentyPrintableCharacters) {
    ProfileScreen screen(*db);
    // This point is inside the create button, and the later tests use it as well to start a name
    // entry.
    screen.handle_event(left_click(640, 640));
    ASSERT_TRUE(screen.creating);

    // The last five are dropped one by one, and the text already entered stays as it is.
    for (int i = 0; i < 25; ++i) screen.handle_event(typed("x"));
    EXPECT_EQ(screen.input_text, std::string(20, 'x'));
    screen.handle_event(key_down(SDLK_BACKSPACE));
    EXPECT_EQ(screen.input_text.size(), 19u);
    screen.handle_event(typed("é"));  // one character of two bytes
    // The limit counts characters and not bytes: 19 letters and one accented letter are 20
    // characters in 21 bytes. Counting bytes would have refused the accented one.
    EXPECT_EQ(screen.input_text, std::string(19, 'x') + "é");
    screen.handle_event(typed("y"));
    EXPECT_EQ(screen.input_text, std::string(19, 'x') + "é") << "full again";
    screen.handle_event(key_down(SDLK_BACKSPACE));
    // Removing a single byte would leave half a character behind and make the name invalid UTF-8.
    EXPECT_EQ(screen.input_text, std::string(19, 'x')) << "Backspace removes the whole character";

    screen.handle_event(key_down(SDLK_ESCAPE));
    EXPECT_FALSE(screen.creating);
    EXPECT_EQ(screen.input_text, "");
    EXPECT_TRUE(db->list_profiles().empty());
}

TEST_F(ProfileScreenTest, NameEntryRefusesWhatIsNotPrintable) {
    ProfileScreen screen(*db);
    screen.handle_event(left_click(640, 640));
    const char* refused[] = {"\x01", "\t", "\x7f", "\xc2\x85" /* next line */, "\xe2\x80\xa8" /* line separator */,
                             "\xc2\xa0" /* no-break space */, "\xff", "\xc3" /* cut sequence */};
    // Each string is sent as an event of its own, so every one has to be refused by itself. The
    // last two are not complete UTF-8, so the decoding must also survive bytes that form no
    // character.
    for (const char* r : refused) screen.handle_event(typed(r));
    EXPECT_EQ(screen.input_text, "");
    // A typed run (an input method's commit) is taken character by character,
    // keeping the printable ones, plain spaces included.
    screen.handle_event(typed("A b\x01" "c\xe2\x82\xac"));
    // Only the control character is missing from the run. The literal above is split before the c
    // because a hex escape takes all hex digits that follow, so \x01c would be read as one value.
    EXPECT_EQ(screen.input_text, "A bc\xe2\x82\xac");
    // Key presses of letters do not type (their text comes as text input).
    screen.handle_event(key_down(SDLK_z));
    EXPECT_EQ(screen.input_text, "A bc\xe2\x82\xac");
    // Clicks are ignored while typing.
    screen.handle_event(left_click(500, 160));
    // The click lands where a list row would be, yet the entry neither closes nor opens a picker.
    EXPECT_TRUE(screen.creating);
}

TEST_F(ProfileScreenTest, ReturnCreatesTheTrimmedNameAndOpensThePicker) {
    make_profiles(2);
    ProfileScreen screen(*db);
    screen.handle_event(left_click(640, 640));
    for (const char* t : {" ", " ", " "}) screen.handle_event(typed(t));
    // The name is trimmed before it is tested for being empty, so three spaces count as blank. The
    // entry stays open with the spaces still in it.
    EXPECT_FALSE(screen.handle_event(key_down(SDLK_RETURN)));
    EXPECT_TRUE(screen.creating) << "a blank name does nothing";
    EXPECT_EQ(db->list_profiles().size(), 2u);

    // Together with the spaces already there the input is "   Ann  ", so trimming is needed at
    // both ends.
    for (const char* t : {"A", "n", "n", " ", " "}) screen.handle_event(typed(t));
    // This Return creates the profile but selects nothing yet. The result comes from the picker,
    // where a second Return confirms the view.
    EXPECT_FALSE(screen.handle_event(key_down(SDLK_RETURN)));
    EXPECT_FALSE(screen.creating);
    EXPECT_EQ(screen.input_text, "");
    ASSERT_EQ(screen.profiles.size(), 3u);
    EXPECT_EQ(screen.profiles[0].name, "Ann") << "first: played most recently";
    EXPECT_EQ(screen.profiles[0].display_color, DEFAULT_PROFILE_COLOR);
    EXPECT_TRUE(screen.show_dimension_picker);
    EXPECT_EQ(screen.picker_pid, screen.profiles[0].id);
    EXPECT_EQ(screen.selected_dimension, "2D");
    // The view is left out of the expected result and takes its default, which has to mean 2D
    // because that is what the picker preselects.
    EXPECT_EQ(screen.handle_event(key_down(SDLK_RETURN)), (ProfileScreenResult{"select", screen.profiles[0].id}));
}

TEST_F(ProfileScreenTest, NameEntrySwitchesTextInputOnAndBackOff) {
    // Text input is a global SDL state that an earlier test may have left on, so it is put into a
    // known state first.
    SDL_StopTextInput();
    ProfileScreen screen(*db);
    screen.handle_event(left_click(640, 640));
    EXPECT_TRUE(SDL_IsTextInputActive());
    screen.handle_event(key_down(SDLK_ESCAPE));
    // The screen has to remember whether it switched text input on itself, and it may switch it
    // off only in that case.
    EXPECT_FALSE(SDL_IsTextInputActive());
    // Where text input already runs (the desktop default) it is left running.
    SDL_StartTextInput();
    screen.handle_event(left_click(640, 640));
    screen.handle_event(typed("Bo"));
    screen.handle_event(key_down(SDLK_RETURN));
    EXPECT_TRUE(SDL_IsTextInputActive());
}

TEST_F(ProfileScreenTest, BrowserPromptCreatesWithoutTheLengthLimit) {
    auto page = std::make_unique<MemoryBrowserBridge>();
    // Ownership passes to the bridge setting on the next line, so a plain pointer is kept for
    // scripting answers and reading what was asked.
    MemoryBrowserBridge* p = page.get();
    // With this bridge installed the create button asks through the page's prompt. The former
    // bridge is kept so that it can be put back at the end.
    auto previous = set_browser_bridge(std::move(page));
    ProfileScreen screen(*db);

    p->prompt_answer = std::nullopt;  // cancelled
    screen.handle_event(left_click(640, 640));
    EXPECT_EQ(p->last_prompt, "Enter Profile Name:");
    EXPECT_EQ(p->last_prompt_default, "");
    EXPECT_TRUE(screen.list_mode());
    p->prompt_answer = "   ";
    // A blank answer is treated like a cancelled prompt: no profile, no picker, back to the list.
    screen.handle_event(left_click(640, 640));
    EXPECT_TRUE(screen.list_mode());
    EXPECT_TRUE(db->list_profiles().empty());

    const std::string long_name(30, 'q');
    // Thirty letters are more than the 20 that typed entry allows. Only the outer spaces are
    // removed.
    p->prompt_answer = "  " + long_name + " ";
    screen.handle_event(left_click(640, 640));
    EXPECT_FALSE(screen.creating) << "no name entry in the browser";
    ASSERT_EQ(screen.profiles.size(), 1u);
    EXPECT_EQ(screen.profiles[0].name, long_name);
    EXPECT_TRUE(screen.show_dimension_picker);
    EXPECT_EQ(screen.picker_pid, screen.profiles[0].id);

    // Restores the shared setting, since later tests in this program expect typed name entry. The
    // pointer p must not be used after this.
    set_browser_bridge(std::move(previous));
}

TEST_F(ProfileScreenTest, RefreshRereadsTheStore) {
    ProfileScreen screen(*db);
    make_profiles(2);
    // The screen was built before the profiles were added, and it does not notice changes to the
    // store by itself.
    EXPECT_TRUE(screen.profiles.empty());
    screen.refresh();
    EXPECT_EQ(screen.profiles.size(), 2u);
}

TEST_F(ProfileScreenTest, RowsDrawHoverColourAndDeleteBox) {
    make_profiles(2);
    // The colour is stored as text and has to be set before the screen is constructed, because
    // that is when the list is read. The three numbers are those of COL_RED.
    ASSERT_TRUE(db->update_profile(db->list_profiles()[0].id, std::nullopt, std::string("230,60,80")));
    ProfileScreen screen(*db);
    const Rect r0 = profile_row_rect(0), r1 = profile_row_rect(1);

    // The mouse is on row 0 only, so row 1 serves as the plain counterpart in the same frame.
    SurfacePtr s = drawn(screen, Point{r0.x + 200, r0.y + 5});
    EXPECT_EQ(get_pixel(s.get(), r0.x + 200, r0.y + 4), Color(235, 240, 250)) << "hovered row";
    EXPECT_EQ(get_pixel(s.get(), r0.x + 200, r0.y), COL_BLUE) << "hovered border";
    EXPECT_EQ(get_pixel(s.get(), r1.x + 200, r1.y + 4), COL_WHITE);
    EXPECT_EQ(get_pixel(s.get(), r1.x + 200, r1.y), COL_LIGHT_GRAY);
    EXPECT_EQ(get_pixel(s.get(), r0.x + 28, r0.centery()), COL_RED) << "the profile's colour";
    EXPECT_EQ(get_pixel(s.get(), r1.x + 28, r1.centery()), COL_BLUE) << "the default colour";
    // The row's bottom edge is exclusive, so one below it is already outside the row and can only
    // show the shadow.
    EXPECT_EQ(get_pixel(s.get(), r0.x + 200, r0.bottom() + 1), COL_MID_GRAY) << "shadow below the row";
    EXPECT_GT(count_near(s.get(), Rect{r0.x + 50, r0.y + 8, 60, 20}, COL_NEAR_BLACK, 20), 5) << "name";

    const Rect del = profile_delete_rect(1);
    SurfacePtr t = drawn(screen, Point{del.x + 2, del.y + 2});
    EXPECT_EQ(get_pixel(t.get(), del.x + 3, del.y + 3), Color(255, 200, 200));
    EXPECT_GT(count_near(t.get(), del, COL_RED, 25), 5) << "red X";
    // Only the box under the mouse turns pink, and the other row's box keeps its grey.
    EXPECT_EQ(get_pixel(t.get(), profile_delete_rect(0).x + 3, profile_delete_rect(0).y + 3), COL_LIGHT_GRAY);
}

TEST_F(ProfileScreenTest, ProfileColourTextParsing) {
    // A colour needs exactly three whole numbers from 0 to 255, with spaces around them allowed.
    // Everything else falls back to blue as a whole and is not clamped or partly used: 256 is out
    // of range, the fourteen-digit number overflows an int, and a trailing comma counts as a
    // fourth, empty field.
    struct Case {
        const char* text;
        Color want;
    } cases[] = {
        {"230,60,80", COL_RED},         {" 50, 200 ,100 ", COL_GREEN}, {"0,0,0", Color(0, 0, 0)},
        {"", COL_BLUE},                 {"red", COL_BLUE},             {"1,2", COL_BLUE},
        {"1,2,3,4", COL_BLUE},          {"256,0,0", COL_BLUE},         {"-1,0,0", COL_BLUE},
        {"1,,3", COL_BLUE},             {"1.5,2,3", COL_BLUE},         {"99999999999999,1,1", COL_BLUE},
        {"10,20,30,", COL_BLUE},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_profile_color(c.text), c.want) << "'" << c.text << "'";
}

TEST_F(ProfileScreenTest, EntryAndPickerDrawing) {
    make_profiles(1);
    ProfileScreen screen(*db);
    screen.handle_event(left_click(640, 640));
    for (const char* t : {"Z", "o", "e"}) screen.handle_event(typed(t));
    SurfacePtr s = drawn(screen, Point{640, 640});
    // White veil at 200/255 over the off-white background.
    const Color veiled = get_pixel(s.get(), 5, 700);
    // The veil lets 55/255 of the background through, so a channel 5 below white ends up only
    // about 1 below it. The tolerance of 1 takes up rounding in the blend.
    EXPECT_NEAR(veiled.r, 254, 1);
    EXPECT_NEAR(veiled.b, 255, 1);
    EXPECT_EQ(get_pixel(s.get(), 640 - 140 + 1, 360 - 10 + 10), COL_BLUE) << "input box border";
    EXPECT_GT(count_near(s.get(), Rect{512, 360, 60, 22}, COL_NEAR_BLACK, 20), 10) << "typed text";
    // The button's green must be gone completely, since clicks there do nothing while a name is
    // being typed.
    EXPECT_EQ(count_colour(s.get(), Rect{560, 620, 160, 44}, COL_GREEN), 0) << "no create button while typing";

    screen.handle_event(key_down(SDLK_RETURN));
    ASSERT_TRUE(screen.show_dimension_picker);
    SurfacePtr t = drawn(screen, Point{0, 0});
    // The mark boxes start 20 to the right of and 5 below the corner of their picker rows, at 540,
    // 320 and 540, 365. The samples are taken 10 further in.
    EXPECT_EQ(get_pixel(t.get(), 540 + 10, 320 + 10), COL_BLUE) << "2D marked";
    EXPECT_EQ(get_pixel(t.get(), 540 + 10, 365 + 10), COL_WHITE) << "3D box empty";
    EXPECT_EQ(get_pixel(t.get(), 495, 255), COL_WHITE) << "card";
    EXPECT_EQ(get_pixel(t.get(), 586, 416), COL_GREEN) << "PROCEED";
    // The picker's veil is black where the name entry's is white, so the same light background now
    // has to come out dark.
    const Color dark = get_pixel(t.get(), 5, 5);
    EXPECT_LT(dark.r, 150) << "black veil over the list";
}

TEST_F(ProfileScreenTest, ErrorLineShowsForItsFramesThenGoes) {
    ProfileScreen screen(*db);
    screen.show_error("Could not read this profile — try again");
    const Rect line{400, 100, 480, 20};
    SurfacePtr s = drawn(screen);
    EXPECT_GT(count_near(s.get(), line, COL_RED, 30), 20);
    // The draw that first shows the message already uses up one frame.
    EXPECT_EQ(screen.error_timer, PROFILE_ERROR_FRAMES - 1);
    // Starting at 1 accounts for the frame drawn above, so the timer reaches exactly 0 after
    // PROFILE_ERROR_FRAMES draws in total.
    for (int i = 1; i < PROFILE_ERROR_FRAMES; ++i) drawn(screen);
    EXPECT_EQ(screen.error_timer, 0);
    SurfacePtr t = drawn(screen);
    EXPECT_EQ(count_near(t.get(), line, COL_RED, 30), 0);
}

TEST_F(ProfileScreenTest, RefusedChangesAreShownAndNothingIsLost) {
    make_profiles(1);
    ProfileScreen screen(*db);
    ASSERT_EQ(screen.profiles.size(), 1u);
    db->close();  // every change is now refused

    screen.handle_event(left_click(profile_delete_rect(0).x + 3, profile_delete_rect(0).y + 3));
    screen.handle_event(left_click(centre_of(delete_yes_rect())));
    EXPECT_EQ(screen.error_text, "Could not delete this profile — try again");
    EXPECT_GT(screen.error_timer, 0);
    // The row may go only after the store has confirmed the deletion, or the list would hide a
    // profile that still exists.
    EXPECT_EQ(screen.profiles.size(), 1u) << "the row stays listed";

    screen.error_timer = 0;
    // The create button answers right after the failed deletion, without any frames having been
    // drawn in between.
    screen.handle_event(left_click(640, 640));
    for (const char* t : {"N", "e", "w"}) screen.handle_event(typed(t));
    screen.handle_event(key_down(SDLK_RETURN));
    EXPECT_TRUE(screen.creating) << "the entry stays open";
    EXPECT_EQ(screen.input_text, "New") << "the typed name is kept for another try";
    // The picker needs the id of a stored profile, and a refused creation has none to offer.
    EXPECT_FALSE(screen.show_dimension_picker);
    EXPECT_EQ(screen.error_text, "Could not create the profile — try again");
}

}  // namespace
