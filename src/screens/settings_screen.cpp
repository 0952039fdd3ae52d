/*
 * Draws the settings page and tells which of its controls a click falls on. draw_settings reads
 * the profile and its progress from the database, lays out the profile column and the Controls
 * section, and records a rectangle for each control that can be clicked. settings_hit later tests
 * a position against those rectangles and returns a kind and an index; acting on the hit is left
 * to the caller. No state is kept here between calls, so the caller has to hold on to the
 * rectangles of the last draw. An index is just a place in a vector, so the order of drawing is
 * what ties a click to its meaning.
 */
#include "screens/settings_screen.h"

#include <algorithm>

#include "combat/tuning.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "platform/settings.h"
#include "render/drawn_rect.h"
#include "render/fitted_text.h"
#include "render/palette.h"
#include "render/top_nav.h"

namespace {

constexpr int SWATCH_Y = 200;
constexpr int SWATCH_SIZE = 36;
// Swatch i starts at left + 44 * i, which leaves 8 pixels between the 36 wide squares.
constexpr int SWATCH_STEP = 44;
constexpr int SWITCH_W = 280;
constexpr int SWITCH_H = 40;
constexpr int TOUCH_SWITCH_Y = 290;
constexpr int FULLSCREEN_SWITCH_Y = 350;
constexpr int QUALITY_Y = 425;
constexpr int QUALITY_W = 66;
constexpr int QUALITY_H = 34;
constexpr int QUALITY_STEP = 72;
// Has to follow the swatch numbers and the count of PROFILE_COLORS: 7 * 44 + 36 = 344.
// draw_settings uses it to keep the swatches clear of the Controls section.
constexpr int SWATCH_ROW_W = 344;  // eight swatches

// The Controls section, a column at the right edge.
constexpr int CONTROLS_W = 340;
// Used twice: as the space right of the section and as the least gap between the section and the
// swatch row.
constexpr int CONTROLS_MARGIN = 40;
constexpr int CONTROLS_TOP = 95;
constexpr int KEY_ROWS_TOP = 152;
constexpr int KEY_ROW_STEP = 34;
constexpr int KEY_BOX_W = 110;
constexpr int KEY_BOX_H = 28;
constexpr int KEY_LABEL_W = 104;  // "Hypercharge" in bold 13 with room to spare
constexpr int KEY_BOX_GAP = 6;
// The gamepad's fixed layout, as the section tells it.
constexpr const char* PAD_HELP_LINES[] = {
    "Left stick moves, right stick aims, RT fires;",
    "RB super, LB hypercharge, Y music box, Start pause.",
    "Menus: left stick or D-pad moves the pointer,",
    "A clicks, B goes back (as Escape).",
};

// One whole number: optional blanks, an optional sign, digits, optional blanks.
// Huge numbers are read (held at a value no colour has), not refused.
std::optional<long> read_whole(std::string_view t) {
    const size_t a = t.find_first_not_of(" \t\r\n");
    // Blank or empty text ends here, so after the trim t holds at least one character and t[0]
    // below can be read.
    if (a == std::string_view::npos) return std::nullopt;
    t = t.substr(a, t.find_last_not_of(" \t\r\n") - a + 1);
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    // A sign alone is no number. Only one sign is taken off, so "+-5" and "- 5" fail the digit
    // test below.
    if (t.empty()) return std::nullopt;
    long v = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = std::min(v * 10 + (ch - '0'), 1000000000L);
    }
    return negative ? -v : v;
}

// The stored colour's three components, or COL_BLUE's when the text is not
// three whole numbers separated by commas.
std::array<long, 3> stored_components(const std::string& text) {
    std::array<long, 3> out{};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == 2;
        // The first two parts must end in a comma and the third must not. "1,2" fails at the
        // second part, which has no comma, and "1,2,3,4" at the third, which still has one.
        if (last != (comma == std::string::npos)) return {COL_BLUE.r, COL_BLUE.g, COL_BLUE.b};
        const std::string_view part(text.data() + start, (last ? text.size() : comma) - start);
        const std::optional<long> v = read_whole(part);
        if (!v) return {COL_BLUE.r, COL_BLUE.g, COL_BLUE.b};
        out[static_cast<size_t>(i)] = *v;
        // On the last pass comma is npos and the sum wraps to 0; the loop ends there, so that
        // value goes unused.
        start = comma + 1;
    }
    return out;
}

// The one rectangle serves for drawing and, in draw_settings, for clicks. `what` has to bring its
// own trailing blank, since ON or OFF is joined straight to it.
void draw_switch(SDL_Surface* s, const Rect& r, const std::string& what, bool on) {
    draw_rect(s, on ? COL_GREEN : COL_LIGHT_GRAY, r, 0, 8);
    draw_drawn_rect(s, COL_NEAR_BLACK, r, 2, 8);
    draw_text_centered(s, what + (on ? "ON" : "OFF"), TextStyle{14, true}, on ? COL_WHITE : COL_DARK_GRAY, r.centerx(),
                       r.centery());
}

// Waiting wins over the other states: the prompt replaces the key's name and the function returns
// early. A fixed box stays gray and ignores the hover, so it does not look as if it could be
// changed. An empty label is shown as a gray "-".
void draw_key_box(SDL_Surface* s, const Rect& r, const std::string& label, bool fixed, bool waiting, bool hover) {
    if (waiting) {
        draw_rect(s, Color(255, 204, 0), r, 0, 6);
        draw_drawn_rect(s, COL_NEAR_BLACK, r, 2, 6);
        draw_text_centered(s, "press a key", TextStyle{12, true}, COL_NEAR_BLACK, r.centerx(), r.centery());
        return;
    }
    draw_rect(s, fixed ? COL_LIGHT_GRAY : hover ? COL_LIGHT_GRAY : COL_WHITE, r, 0, 6);
    draw_rect(s, hover && !fixed ? COL_NEAR_BLACK : COL_MID_GRAY, r, 1, 6);
    const FittedText f = shrink_to_fit(label.empty() ? "-" : label, TextStyle{13, !fixed}, r.w - 10);
    draw_text_centered(s, f.text, f.style, fixed || label.empty() ? COL_GRAY : COL_NEAR_BLACK, r.centerx(),
                       r.centery());
}

// The Controls section at (x, top): a row of two key boxes per action, the
// reset button, the last key line and the gamepad's layout.
void draw_controls(SDL_Surface* s, int x, const ControlsView& view, Point mouse, SettingsRects& rects) {
    draw_text(s, "Controls", TextStyle{22, true}, COL_NEAR_BLACK, x, CONTROLS_TOP);
    std::string hint = "Click a box, then press the key you want.";
    Color hint_color = COL_GRAY;
    // The range test comes before the table lookup, since the caller may pass any number. Dividing
    // by KEYS_PER_ACTION drops the slot: with two keys per action, box 5 is the second box of
    // action 2.
    if (view.waiting && *view.waiting >= 0 && *view.waiting < GAME_ACTION_COUNT * KEYS_PER_ACTION) {
        hint = "Press a key for " + std::string(action_label(ALL_GAME_ACTIONS[static_cast<size_t>(*view.waiting / KEYS_PER_ACTION)])) +
               " (Esc cancels)";
        hint_color = COL_BLUE;
    }
    const FittedText h = shrink_to_fit(hint, TextStyle{13, view.waiting.has_value()}, CONTROLS_W);
    draw_text(s, h.text, h.style, hint_color, x, CONTROLS_TOP + 34);

    for (int a = 0; a < GAME_ACTION_COUNT; ++a) {
        const GameAction action = ALL_GAME_ACTIONS[static_cast<size_t>(a)];
        // Rows are placed by the action's position in ALL_GAME_ACTIONS, so a new action moves the
        // reset button and all that hangs below it down by 34.
        const int row_y = KEY_ROWS_TOP + KEY_ROW_STEP * a;
        const FittedText label = shrink_to_fit(std::string(action_label(action)), TextStyle{13, true}, KEY_LABEL_W - 4);
        const Point size = text_size(label.text, label.style);
        draw_text(s, label.text, label.style, COL_NEAR_BLACK, x, row_y + (KEY_BOX_H - size.y) / 2);
        for (int slot = 0; slot < KEYS_PER_ACTION; ++slot) {
            const Rect r{x + KEY_LABEL_W + (KEY_BOX_W + KEY_BOX_GAP) * slot, row_y, KEY_BOX_W, KEY_BOX_H};
            const int index = a * KEYS_PER_ACTION + slot;
            // With no box waiting, view.waiting is empty and equals no index, so no box shows the
            // prompt.
            draw_key_box(s, r, key_label(view.keys.key(action, slot)), KeyBindings::slot_fixed(action, slot),
                         view.waiting == index, r.contains(mouse));
            // Pushed action by action and slot by slot, so the place in the vector equals `index`.
            // Skipping a box, even a fixed one, would shift the meaning of each later hit.
            rects.key_boxes.push_back(r);
        }
    }

    const Rect reset{x, KEY_ROWS_TOP + KEY_ROW_STEP * GAME_ACTION_COUNT + 6, 120, 30};
    draw_rect(s, reset.contains(mouse) ? COL_LIGHT_GRAY : COL_WHITE, reset, 0, 8);
    draw_drawn_rect(s, COL_NEAR_BLACK, reset, 2, 8);
    draw_text_centered(s, "Reset keys", TextStyle{13, true}, COL_NEAR_BLACK, reset.centerx(), reset.centery());
    rects.reset_keys = reset;

    int y = reset.bottom() + 12;
    if (!view.message.empty()) {
        const TextStyle style{13};
        const std::vector<std::string> lines = wrap_text(view.message, style, CONTROLS_W);
        // At most two lines are shown. They take 2 * 17 pixels from 12 below the button, ending at
        // 46, so they stay above the gamepad line at 60.
        for (size_t i = 0; i < lines.size() && i < 2; ++i) {
            draw_text(s, lines[i], style, view.message_refused ? COL_RED : COL_DARK_GRAY, x, y);
            y += 17;
        }
    }

    // Set afresh from the button instead of continuing from the message, so the gamepad lines do
    // not jump when a message comes or goes.
    y = reset.bottom() + 60;
    const FittedText pad = shrink_to_fit("Gamepad: " + (view.pad_name.empty() ? std::string("none plugged in") : view.pad_name),
                                    TextStyle{13, true}, CONTROLS_W);
    draw_text(s, pad.text, pad.style, COL_NEAR_BLACK, x, y);
    y += 20;
    for (const char* line : PAD_HELP_LINES) {
        const FittedText f = shrink_to_fit(line, TextStyle{12}, CONTROLS_W);
        draw_text(s, f.text, f.style, COL_GRAY, x, y);
        y += 16;
    }
}

}  // namespace

// Writes the form that stored_components reads back, so a swatch's colour stored this way is found
// again by selected_profile_swatch.
std::string profile_color_text(Color c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The components are compared as whole numbers and not cut down to a byte first, so a stored 316
// is not taken for 60. If two swatches had the same colour, the first would be marked.
std::optional<int> selected_profile_swatch(const std::string& stored) {
    const std::array<long, 3> rgb = stored_components(stored);
    for (size_t i = 0; i < PROFILE_COLORS.size(); ++i) {
        const Color c = PROFILE_COLORS[i].rgb;
        if (rgb[0] == c.r && rgb[1] == c.g && rgb[2] == c.b) return static_cast<int>(i);
    }
    return std::nullopt;
}

// Fills the rectangles while drawing, so what is clickable is decided by the path taken through
// this function. A null surface gives an empty result at once.
SettingsRects draw_settings(SDL_Surface* surface, ProfileDB& db, int pid, long long tick, const std::string& pname,
                            int al, Point mouse, const DisplaySettings& display, const ControlsView& controls) {
    SettingsRects rects;
    if (!surface) return rects;
    // The profile column keeps the screen's middle unless the Controls section
    // at the right edge needs the room (a narrow page).
    const int controls_x = SCREEN_W - CONTROLS_MARGIN - CONTROLS_W;
    // The middle position wins on wide pages: at 1280 it is 500, against a limit of 516. At 1000
    // the limit 236 beats 360, so the swatches end at 580, 40 short of the section at 620. Below a
    // width of 784 the floor of 20 takes over.
    const int left = std::max(20, std::min(SCREEN_W / 2 - 140, controls_x - CONTROLS_MARGIN - SWATCH_ROW_W));
    // The middle of the 280 wide switches, used to centre the title and the lines at the bottom.
    const int c = left + 140;
    fill(surface, COL_OFF_WHITE);
    draw_top_nav(surface, TAB_SETTINGS, tick, pname, al, mouse);
    draw_text_centered_x(surface, "Profile Settings", TextStyle{30, true}, COL_NEAR_BLACK, c, 75);

    const std::optional<ProfileRow> profile = db.get_profile(pid);
    // The bar and title are already drawn by now, but no rectangle has been recorded, so
    // settings_hit finds nothing on this page.
    if (!profile) return rects;

    const TextStyle body{15};
    draw_text(surface, "Name: " + profile->name, body, COL_NEAR_BLACK, left, 135);
    draw_text(surface, "Profile Color:", body, COL_NEAR_BLACK, left, 175);

    const std::optional<int> selected = selected_profile_swatch(profile->display_color);
    for (size_t i = 0; i < PROFILE_COLORS.size(); ++i) {
        const Rect r{left + SWATCH_STEP * static_cast<int>(i), SWATCH_Y, SWATCH_SIZE, SWATCH_SIZE};
        draw_rect(surface, PROFILE_COLORS[i].rgb, r, 0, 8);
        if (selected == static_cast<int>(i)) {
            draw_drawn_rect(surface, COL_NEAR_BLACK, r, 3, 8);
        } else {
            draw_drawn_rect(surface, COL_MID_GRAY, r, 1, 8);
        }
        rects.swatches.push_back(r);
    }

    // An unreadable row shows as unknown, never as zeros.
    const std::optional<ProgressRecord> progress = db.get_progress(pid);
    // Takes the field as a member pointer, so the missing-record case is handled once for the
    // statistics and for the preset tries further down.
    const auto count = [&](int ProgressRecord::*field) {
        return progress ? std::to_string((*progress).*field) : std::string("?");
    };
    draw_text(surface,
              "Total kills: " + count(&ProgressRecord::total_kills) + " | Games: " + count(&ProgressRecord::total_games) +
                  " | Best: " + count(&ProgressRecord::best_kills),
              TextStyle{13}, COL_GRAY, left, 250);

    const Rect touch{left, TOUCH_SWITCH_Y, SWITCH_W, SWITCH_H};
    draw_switch(surface, touch, "Mobile Controls: ", display.mobile_controls_enabled);
    rects.mobile_controls = touch;
    const Rect full{left, FULLSCREEN_SWITCH_Y, SWITCH_W, SWITCH_H};
    draw_switch(surface, full, "Fullscreen (F11): ", display.is_fullscreen);
    // Phones and the browser show the switch but cannot leave or enter full screen.
    if (!display.is_mobile) rects.fullscreen = full;

    draw_text(surface, "Graphics Quality:", TextStyle{14, true}, COL_NEAR_BLACK, left, 405);
    for (size_t g = 0; g < GRAPHICS_QUALITY_LEVELS.size(); ++g) {
        const QualityLevel& q = GRAPHICS_QUALITY_LEVELS[g];
        const Rect r{left + QUALITY_STEP * static_cast<int>(g), QUALITY_Y, QUALITY_W, QUALITY_H};
        const std::string label(q.label);
        // A level outside the table matches no button, so none is marked; the hint below is
        // skipped by its own range test.
        if (display.graphics_quality == static_cast<int>(g)) {
            draw_rect(surface, q.color, r, 0, 7);
            draw_drawn_rect(surface, COL_NEAR_BLACK, r, 2, 7);
            draw_text_centered(surface, label, TextStyle{12, true}, COL_WHITE, r.centerx(), r.centery());
        } else {
            draw_rect(surface, COL_LIGHT_GRAY, r, 0, 7);
            draw_rect(surface, COL_MID_GRAY, r, 1, 7);
            draw_text_centered(surface, label, TextStyle{12}, COL_DARK_GRAY, r.centerx(), r.centery());
        }
        rects.quality.push_back(r);
    }
    if (display.graphics_quality >= 0 && display.graphics_quality < static_cast<int>(GRAPHICS_QUALITY_LEVELS.size())) {
        draw_text(surface, std::string(GRAPHICS_QUALITY_LEVELS[static_cast<size_t>(display.graphics_quality)].hint),
                  TextStyle{12}, COL_GRAY, left, 462);
    }

    const TextStyle strong{14, true};
    draw_text_centered_x(surface, "Game Serial: " + db.get_game_serial().value_or("?"), strong, COL_NEAR_BLACK, c, 490);
    draw_text_centered_x(surface, "AI Preset Tries left: " + count(&ProgressRecord::ai_preset_tries), strong,
                    COL_NEAR_BLACK, c, 515);
    draw_text(surface, "Running out? Contact " + settings::support_contact() + " for more tries.", TextStyle{13},
              COL_GRAY, c - 200, 538);

    draw_text(surface, "ESC to go back", TextStyle{13}, COL_GRAY, c - 50, SCREEN_H - 30);

    // Adds the key boxes and the reset button to the same `rects`, which is why they are missing
    // when the profile could not be read.
    draw_controls(surface, controls_x, controls, mouse, rects);
    return rects;
}

// Controls that were not drawn, or were left out on purpose, are empty vectors or absent
// rectangles and are passed over. A position on none of them gives an absent result.
std::optional<SettingsHit> settings_hit(const SettingsRects& rects, Point pos) {
    for (size_t i = 0; i < rects.swatches.size(); ++i) {
        if (rects.swatches[i].contains(pos)) return SettingsHit{SettingsHit::SWATCH, static_cast<int>(i)};
    }
    if (rects.mobile_controls && rects.mobile_controls->contains(pos)) return SettingsHit{SettingsHit::MOBILE_CONTROLS, 0};
    if (rects.fullscreen && rects.fullscreen->contains(pos)) return SettingsHit{SettingsHit::FULLSCREEN, 0};
    for (size_t g = 0; g < rects.quality.size(); ++g) {
        if (rects.quality[g].contains(pos)) return SettingsHit{SettingsHit::QUALITY, static_cast<int>(g)};
    }
    for (size_t k = 0; k < rects.key_boxes.size(); ++k) {
        if (rects.key_boxes[k].contains(pos)) return SettingsHit{SettingsHit::KEY_BOX, static_cast<int>(k)};
    }
    if (rects.reset_keys && rects.reset_keys->contains(pos)) return SettingsHit{SettingsHit::RESET_KEYS, 0};
    return std::nullopt;
}
