/*
 * Shows the saved profiles and turns input into the choice of one profile and a 2D or 3D mode.
 * handle_event hands each event to a single mode: the dimension picker, the name entry, the delete
 * question or, with none of these open, the list. Picking a row or creating a profile leads to the
 * picker, and only the picker yields a result; the other modes change the screen's own state or
 * the store. draw paints the same modes in layers and also counts down the timers for errors and
 * for ignored row clicks, so it has to run every frame. The rectangle functions are shared by
 * drawing and hit tests to keep the two in step.
 */
#include "screens/profile_screen.h"

#include <charconv>

#include "platform/browser_bridge.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "render/drawn_rect.h"
#include "render/palette.h"
#include "platform/screen_text.h"

namespace {

constexpr Color BUTTON_HOVER{60, 220, 110};
constexpr Color BUTTON_BORDER{40, 170, 70};
constexpr Color ROW_HOVER{235, 240, 250};
constexpr Color DELETE_HOVER{255, 200, 200};
constexpr Color YES_HOVER{245, 90, 105};
constexpr Color YES_BORDER{180, 40, 60};
// The title is measured and drawn in this one style, so the width worked out in
// delete_question_title still holds in draw_question.
TextStyle question_style() { return TextStyle{20, true}; }
constexpr int QUESTION_TEXT_W = 420;  // the card's width less a margin of 20 each side
// In a row 440 wide the name starts at 50 and the delete box at 390, which leaves 340, less a gap
// of 10.
constexpr int ROW_NAME_W = 330;       // from the name's left edge to the delete box, less a gap

// SDL_Event is a union, so the type is checked before `button` is read. Callers likewise take the
// click position only after this returns true.
bool left_went_down(const SDL_Event& e) { return e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT; }

bool key_went_down(const SDL_Event& e, SDL_Keycode k) { return e.type == SDL_KEYDOWN && e.key.keysym.sym == k; }

// SDL gives the keypad's Enter a keycode of its own, so both have to be tested.
bool is_return(const SDL_Event& e) { return key_went_down(e, SDLK_RETURN) || key_went_down(e, SDLK_KP_ENTER); }

// Text with its left edge at W/2 - width/2.
void draw_text_hcentred(SDL_Surface* s, const std::string& text, const TextStyle& style, Color c, int centre_x, int top) {
    const Point size = text_size(text, style);
    draw_text(s, text, style, c, centre_x - size.x / 2, top);
}

}  // namespace

// Rows repeat every 70 pixels and are 58 high, leaving gaps of 12 where a click hits nothing.
// There is no upper limit on `i`: row 7 spans 630 to 688, whatever the screen's height.
Rect profile_row_rect(int i) { return Rect{SCREEN_W / 2 - 220, 140 + 70 * i, 440, 58}; }

// This box lies wholly inside its row, 14 from the right edge and 14 from top and bottom. A point
// in it is therefore in the row as well, and hit tests must ask for this box first.
Rect profile_delete_rect(int i) {
    const Rect row = profile_row_rect(i);
    return Rect{row.right() - 50, row.top() + 14, 36, 30};
}

// The clickable strip is larger than the tick box that draw_picker paints inside it, so a click on
// the label counts too.
Rect picker_2d_rect() { return Rect{SCREEN_W / 2 - 120, SCREEN_H / 2 - 45, 240, 35}; }

Rect picker_3d_rect() { return Rect{SCREEN_W / 2 - 120, SCREEN_H / 2, 240, 35}; }

Rect delete_question_rect() { return Rect{SCREEN_W / 2 - 230, SCREEN_H / 2 - 90, 460, 180}; }

// YES and NO mirror each other about the middle, each 20 away from it, and lie within the card of
// delete_question_rect.
Rect delete_yes_rect() { return Rect{SCREEN_W / 2 - 130, SCREEN_H / 2 + 20, 110, 42}; }

Rect delete_no_rect() { return Rect{SCREEN_W / 2 + 20, SCREEN_H / 2 + 20, 110, 42}; }

std::string delete_question_title(const std::string& name) {
    // The fixed words are measured together, space and question mark included, and the name gets
    // what is left. If they took 90 pixels, the name would be fitted to 330 and the whole title
    // would stay within 420.
    const int frame_w = text_size("Delete ?", question_style()).x;
    return "Delete " + fit_text(screen_text::printable_prefix(name, QUESTION_TEXT_W), question_style(),
                                QUESTION_TEXT_W - frame_w) +
           "?";
}

// Reads "r,g,b" with each part from 0 to 255, and gives blue for anything else, so a damaged value
// never stops the list from being drawn. "10,20,30" passes; "10,20", "10,,30", "10,20,300" and
// "10,20,30," all give blue.
Color parse_profile_color(const std::string& text) {
    int parts[3] = {0, 0, 0};
    int count = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string part = screen_text::trim(
            std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // The test for a fourth part comes before the store below, which would otherwise write
        // past the end of `parts`.
        if (count == 3 || part.empty()) return COL_BLUE;
        int v = -1;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        // from_chars stops at the first character that is no digit, so `end` must have reached the
        // end of the part: "12a" is refused. A number too large for an int is reported through
        // `ec`.
        if (ec != std::errc() || end != part.data() + part.size() || v < 0 || v > 255) return COL_BLUE;
        parts[count++] = v;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (count != 3) return COL_BLUE;
    return Color(parts[0], parts[1], parts[2]);
}

// The positions of 0, 0 are placeholders until place_buttons runs. For the create and proceed
// buttons the sizes given here are kept; for YES and NO the whole rectangle is replaced, so their
// size is set in delete_yes_rect and delete_no_rect.
ProfileScreen::ProfileScreen(ProfileDB& store)
    : db(store),
      create_button(0, 0, 160, 44, "+ New Profile", COL_GREEN, BUTTON_HOVER, COL_WHITE, BUTTON_BORDER, 20),
      proceed_button(0, 0, 120, 38, "PROCEED", COL_GREEN, BUTTON_HOVER, COL_WHITE, BUTTON_BORDER, 14),
      yes_button(0, 0, 110, 42, "YES", COL_RED, YES_HOVER, COL_WHITE, YES_BORDER, 18),
      no_button(0, 0, 110, 42, "NO", COL_WHITE, COL_LIGHT_GRAY, COL_NEAR_BLACK, COL_MID_GRAY, 18) {
    place_buttons();
    refresh();
}

// Runs at the start of both handle_event and draw, so that clicks are tested where the buttons are
// painted. The offsets 80 and 60 are half the widths of 160 and 120 given in the constructor and
// must change with them.
void ProfileScreen::place_buttons() {
    create_button.rect.x = SCREEN_W / 2 - 80;
    create_button.rect.y = SCREEN_H - 100;
    proceed_button.rect.x = SCREEN_W / 2 - 60;
    proceed_button.rect.y = SCREEN_H / 2 + 50;
    yes_button.rect = delete_yes_rect();
    no_button.rect = delete_no_rect();
}

// Rows are indexes into this copy of the list, so it has to be read again after a profile is
// created or deleted.
void ProfileScreen::refresh() { profiles = db.list_profiles(); }

// A newer error replaces the one on show and starts the full time again.
void ProfileScreen::show_error(const std::string& text) {
    error_text = text;
    error_timer = PROFILE_ERROR_FRAMES;
}

// The order of the tests decides who gets the event, and an open mode keeps it from the list
// beneath. The picker comes first and is the only one whose result is passed on.
std::optional<ProfileScreenResult> ProfileScreen::handle_event(const SDL_Event& event) {
    place_buttons();
    if (show_dimension_picker) return picker_event(event);
    if (creating) {
        entry_event(event);
        return std::nullopt;
    }
    if (delete_pid) {
        question_event(event);
        return std::nullopt;
    }
    list_event(event);
    return std::nullopt;
}

// A click on an option both selects it and finishes. Return, Space and PROCEED take whatever is
// selected, which is "2D" after open_picker. Escape goes back to the list without a result.
std::optional<ProfileScreenResult> ProfileScreen::picker_event(const SDL_Event& event) {
    if (is_return(event) || key_went_down(event, SDLK_SPACE)) return choose();
    if (key_went_down(event, SDLK_ESCAPE)) {
        show_dimension_picker = false;
        return std::nullopt;
    }
    if (!left_went_down(event)) return std::nullopt;
    const Point at{event.button.x, event.button.y};
    if (picker_2d_rect().contains(at)) {
        selected_dimension = "2D";
        return choose();
    }
    if (picker_3d_rect().contains(at)) {
        selected_dimension = "3D";
        return choose();
    }
    if (proceed_button.is_clicked(at)) return choose();
    return std::nullopt;
}

// The last field is true for 3D. Closing the picker here means the screen is back at its list if
// it is used again.
ProfileScreenResult ProfileScreen::choose() {
    show_dimension_picker = false;
    return ProfileScreenResult{"select", picker_pid, selected_dimension == "3D"};
}

// SDL reports typed characters as text events and keys such as Return or Backspace as key events,
// so the name grows only in the first branch and is finished, dropped or shortened in the second.
void ProfileScreen::entry_event(const SDL_Event& event) {
    if (event.type == SDL_TEXTINPUT) {
        // One event may carry several characters (an input method's commit).
        for (const std::string& ch : screen_text::characters(event.text.text)) {
            // The length is checked for every character, so a longer commit is cut and not
            // refused: with two places left, five printable characters add the first two.
            // Unprintable ones are skipped and take no place.
            if (screen_text::length(input_text) >= PROFILE_NAME_MAX_CHARS) break;
            if (screen_text::is_printable(ch)) input_text += ch;
        }
        return;
    }
    if (event.type != SDL_KEYDOWN) return;
    if (is_return(event)) {
        const std::string name = screen_text::trim(input_text);
        // A name that is empty after trimming does nothing, and the entry stays open.
        if (name.empty()) return;
        // A refused name stays typed, so the player can simply press Return again.
        if (create_and_pick(name)) close_entry();
    } else if (key_went_down(event, SDLK_ESCAPE)) {
        close_entry();
    } else if (key_went_down(event, SDLK_BACKSPACE)) {
        input_text = screen_text::drop_last(input_text);
    }
}

void ProfileScreen::list_event(const SDL_Event& event) {
    if (!left_went_down(event)) return;
    const Point at{event.button.x, event.button.y};
    // The button is tested first: where it covers a row (the eighth at 720 high), it wins.
    if (create_button.is_clicked(at)) {
        if (browser_bridge().is_browser()) {
            // The browser's own prompt replaces the typed entry, so `creating` stays false on this
            // path. No answer and a blank one both leave the list as it was; after a refused name
            // the player has to press the button again.
            const std::optional<std::string> answer = page::_js_prompt("Enter Profile Name:", "");
            if (!answer) return;
            const std::string name = screen_text::trim(*answer);
            if (!name.empty()) create_and_pick(name);
        } else {
            open_entry();
        }
        return;
    }
    // Only the rows wait; the create button above works during these frames too.
    if (settle_frames > 0) return;  // the rows may just have moved under the pointer
    for (size_t i = 0; i < profiles.size(); ++i) {
        const int row = static_cast<int>(i);
        // Tested before the row that contains it, otherwise a click on X would open the picker.
        if (profile_delete_rect(row).contains(at)) {
            // Nothing goes before the player says YES.
            delete_pid = profiles[i].id;
            delete_name = profiles[i].name;
            return;
        }
        if (profile_row_rect(row).contains(at)) {
            open_picker(profiles[i].id);
            return;
        }
    }
}

// Deleting takes a click on YES, since Return is not accepted here. A click beside both buttons
// leaves the question open. `delete_pid` must be set, which handle_event checks before it calls
// this.
void ProfileScreen::question_event(const SDL_Event& event) {
    if (key_went_down(event, SDLK_ESCAPE)) {
        close_question();
        return;
    }
    if (!left_went_down(event)) return;
    const Point at{event.button.x, event.button.y};
    if (yes_button.is_clicked(at)) {
        // A refused delete leaves the list as it is (a re-read could fail the same way).
        if (db.delete_profile(*delete_pid)) {
            refresh();
        } else {
            show_error("Could not delete this profile — try again");
        }
        // Closing comes last because it clears `delete_pid`, which the delete has just read. It
        // happens after a refusal as well, and the error line then shows over the list.
        close_question();
    } else if (no_button.is_clicked(at)) {
        close_question();
    }
}

// Each way out of the question starts the pause in which row clicks are ignored. After a delete
// the rows below move up one place, so the second press of a double click on YES could otherwise
// land on another profile.
void ProfileScreen::close_question() {
    delete_pid.reset();
    delete_name.clear();
    settle_frames = DELETE_SETTLE_FRAMES;
}

// On success the list is read again before the picker opens, so the new profile already shows
// behind it. On failure only the error line changes, and the false result tells entry_event to
// keep the typed name.
bool ProfileScreen::create_and_pick(const std::string& name) {
    const std::optional<int> pid = db.create_profile(name);
    if (!pid) {
        show_error("Could not create the profile — try again");
        return false;
    }
    refresh();
    open_picker(*pid);
    return true;
}

// The selection goes back to "2D" each time, so a 3D choice made for one profile does not carry
// over to the next.
void ProfileScreen::open_picker(int pid) {
    show_dimension_picker = true;
    picker_pid = pid;
    selected_dimension = "2D";
}

void ProfileScreen::open_entry() {
    creating = true;
    input_text.clear();
    // Desktop SDL delivers typed text by default; where it does not (phones),
    // starting it here also brings up the on-screen keyboard.
    if (!SDL_IsTextInputActive()) {
        SDL_StartTextInput();
        // Remembers that this screen switched text input on, so that close_entry switches off only
        // what was started here and leaves input that was already active alone.
        started_text_input_ = true;
    }
}

// Used for both Escape and a created profile. In the second case the picker is already open, and
// clearing `creating` keeps the entry from coming back when the picker closes.
void ProfileScreen::close_entry() {
    creating = false;
    input_text.clear();
    if (started_text_input_) {
        SDL_StopTextInput();
        started_text_input_ = false;
    }
}

// Layers go from back to front: list, entry or create button, picker, question and last the error
// line, which therefore stays readable above a dimmed screen. A null surface returns before the
// timers, so they stand still for that call.
void ProfileScreen::draw(SDL_Surface* surface, long long, Point mouse) {
    if (!surface) return;
    place_buttons();
    const int w = SCREEN_W;
    draw_rect(surface, COL_OFF_WHITE, Rect{0, 0, w, SCREEN_H});
    draw_text_hcentred(surface, "Select Profile", TextStyle{38, true}, COL_NEAR_BLACK, w / 2, 40);
    if (profiles.empty()) {
        draw_text(surface, "No profiles yet - create one!", TextStyle{16}, COL_GRAY, w / 2 - 130, 200);
    }
    draw_rows(surface, mouse);
    if (creating) {
        draw_entry(surface);
    } else {
        create_button.check_hover(mouse);
        create_button.draw(surface);
    }
    if (show_dimension_picker) draw_picker(surface, mouse);
    if (delete_pid) draw_question(surface, mouse);
    // Counts drawn frames, and only once the question has gone, so the whole pause falls after it
    // closes.
    if (settle_frames > 0 && !delete_pid) --settle_frames;
    if (error_timer > 0) {
        // Lowered before drawing, yet the text still shows on the call that reaches 0: a timer of
        // 3 gives exactly three frames.
        --error_timer;
        draw_text_hcentred(surface, error_text, TextStyle{14, true}, COL_RED, w / 2, 100);
    }
}

void ProfileScreen::draw_rows(SDL_Surface* surface, Point mouse) {
    for (size_t i = 0; i < profiles.size(); ++i) {
        const ProfileListEntry& p = profiles[i];
        const Rect row = profile_row_rect(static_cast<int>(i));
        // Tops grow with the index, so the loop can stop at the first one outside. At 720 high,
        // row 8 starts at 700 and is partly drawn, while row 9 would start at 770 and ends the
        // loop.
        if (row.top() >= SCREEN_H) break;  // rows past the bottom are not seen
        // While a question is open the rows do not light up under it.
        const bool hovered = list_mode() && row.contains(mouse);
        // The shadow goes first, shifted by 2 and 3 pixels, so that only its right and lower edges
        // show past the row.
        draw_rect(surface, COL_MID_GRAY, row.moved(2, 3), 0, 10);
        draw_rect(surface, hovered ? ROW_HOVER : COL_WHITE, row, 0, 10);
        draw_rect(surface, hovered ? COL_BLUE : COL_LIGHT_GRAY, row, 2, 10);
        draw_circle(surface, parse_profile_color(p.display_color), Vec2{row.left() + 28.0, double(row.centery())}, 12);
        const TextStyle name_style{16};
        draw_text(surface, fit_text(p.name, name_style, ROW_NAME_W), name_style, COL_NEAR_BLACK, row.left() + 50,
                  row.top() + 8);
        draw_text(surface, "AP Lv " + std::to_string(p.ap_level) + " - " + std::to_string(p.total_kills) + " kills",
                  TextStyle{13}, COL_GRAY, row.left() + 50, row.top() + 32);
        const Rect del = profile_delete_rect(static_cast<int>(i));
        const bool del_hovered = list_mode() && del.contains(mouse);
        draw_rect(surface, del_hovered ? DELETE_HOVER : COL_LIGHT_GRAY, del, 0, 6);
        draw_text(surface, "X", TextStyle{16}, del_hovered ? COL_RED : COL_GRAY, del.centerx() - 5, del.centery() - 8);
    }
}

void ProfileScreen::draw_entry(SDL_Surface* surface) {
    const int w = SCREEN_W, h = SCREEN_H;
    draw_rect(surface, Color(255, 255, 255, 200), Rect{0, 0, w, h});
    draw_text(surface, "New Profile", TextStyle{38, true}, COL_NEAR_BLACK, w / 2 - 100, h / 2 - 80);
    const Rect box{w / 2 - 140, h / 2 - 10, 280, 42};
    draw_rect(surface, COL_WHITE, box, 0, 8);
    draw_rect(surface, COL_BLUE, box, 2, 8);
    // The bar stands for the cursor and is added only to the drawn text; `input_text` never
    // receives it from here.
    draw_text(surface, input_text + "|", TextStyle{16}, COL_NEAR_BLACK, box.left() + 12, box.top() + 10);
    draw_text(surface, "Type name + Enter (ESC cancel)", TextStyle{13}, COL_GRAY, w / 2 - 110, h / 2 + 44);
}

void ProfileScreen::draw_picker(SDL_Surface* surface, Point mouse) {
    const int w = SCREEN_W, h = SCREEN_H;
    draw_rect(surface, Color(0, 0, 0, 150), Rect{0, 0, w, h});
    const Rect card{w / 2 - 150, h / 2 - 110, 300, 220};
    draw_rect(surface, COL_WHITE, card, 0, 12);
    draw_drawn_rect(surface, COL_NEAR_BLACK, card, 3, 12);
    draw_text_hcentred(surface, "Select Dimension", TextStyle{20, true}, COL_NEAR_BLACK, card.centerx(), card.top() + 15);
    // These are the painted tick boxes; clicks are tested against picker_2d_rect and
    // picker_3d_rect. The first box spans h / 2 - 40 to h / 2 - 20 inside a strip from h / 2 - 45
    // to h / 2 - 10, so a change to either place has to be made in both. The `dimension` texts
    // must match the ones picker_event sets, or no dot appears.
    const struct {
        Rect box;
        const char* label;
        const char* dimension;
    } options[] = {
        {Rect{w / 2 - 100, h / 2 - 40, 20, 20}, "2D mode (Standard)", "2D"},
        {Rect{w / 2 - 100, h / 2 + 5, 20, 20}, "3D mode (Nextbot)", "3D"},
    };
    for (const auto& o : options) {
        draw_rect(surface, COL_WHITE, o.box, 0, 4);
        draw_drawn_rect(surface, COL_NEAR_BLACK, o.box, 2, 4);
        if (selected_dimension == o.dimension) {
            draw_circle(surface, COL_BLUE, Vec2{double(o.box.centerx()), double(o.box.centery())}, 6);
        }
        draw_text(surface, o.label, TextStyle{14}, COL_NEAR_BLACK, o.box.right() + 10, o.box.top() + 2);
    }
    proceed_button.check_hover(mouse);
    proceed_button.draw(surface);
}

// Relies on draw having called place_buttons, which puts YES and NO on this card.
void ProfileScreen::draw_question(SDL_Surface* surface, Point mouse) {
    const int w = SCREEN_W, h = SCREEN_H;
    draw_rect(surface, Color(0, 0, 0, 150), Rect{0, 0, w, h});
    const Rect card = delete_question_rect();
    draw_rect(surface, COL_WHITE, card, 0, 12);
    draw_drawn_rect(surface, COL_NEAR_BLACK, card, 3, 12);
    draw_text_hcentred(surface, delete_question_title(delete_name), question_style(), COL_NEAR_BLACK, card.centerx(),
                       card.top() + 24);
    draw_text_hcentred(surface, DELETE_QUESTION_DETAIL, TextStyle{15}, COL_DARK_GRAY, card.centerx(), card.top() + 62);
    // Pointers, so that check_hover works on the screen's own buttons and not on copies.
    for (Button* b : {&yes_button, &no_button}) {
        b->check_hover(mouse);
        b->draw(surface);
    }
}
