/*
 * Runs a modal dialog with two modes: typing a name to save a preset, and a scrolling list to load
 * or delete one. Opening it copies the preset list through the `list` callback, and saving,
 * picking and removing also go out through callbacks, so the dialog never touches a store itself.
 * Drawing the list records the rectangle and id of each visible row and delete box, and clicks are
 * tested against those records. A list click therefore acts on what the last frame showed, and
 * needs a drawn frame before it can hit a row.
 */
#include "studio/preset_overlay.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "render/palette.h"
#include "platform/screen_text.h"

namespace {

constexpr Color DIALOG_FILL{245, 246, 252};
constexpr Color BUILTIN_FILL{230, 240, 255};
constexpr Color PROGRESS_BLUE{60, 120, 255};
constexpr Color DELETE_RED{230, 60, 80};
constexpr Color DELETE_FILL{255, 236, 238};

bool is_left_down(const SDL_Event& e) { return e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT; }
// True for auto-repeated presses too, so holding Backspace keeps deleting and holding an arrow
// keeps scrolling.
bool is_key_down(const SDL_Event& e, SDL_Keycode key) { return e.type == SDL_KEYDOWN && e.key.keysym.sym == key; }

void text_at(SDL_Surface* s, const std::string& text, const TextStyle& style, Color c, int x, int y) {
    if (!text.empty()) draw_text(s, text, style, c, x, y);
}

}  // namespace

// Local time without the year. An empty string means the conversion failed, and the list then
// leaves that spot blank.
std::string preset_time_text(double created_at) {
    const std::time_t t = static_cast<std::time_t>(std::floor(created_at));
    std::tm local{};
    if (!localtime_r(&t, &local)) return "";
    char out[32];
    std::strftime(out, sizeof out, "%m/%d %H:%M", &local);
    return out;
}

// ---- Geometry ----

Rect PresetOverlay::dialog_rect() { return Rect{SCREEN_W / 2 - 260, SCREEN_H / 2 - 170, 520, 340}; }

// Ends 42 pixels below the dialog's top while rows start at 65, so testing it before the rows
// takes no click from them.
Rect PresetOverlay::close_area() { return Rect{SCREEN_W / 2 + 120, SCREEN_H / 2 - 160, 100, 32}; }

Rect PresetOverlay::input_box() {
    const Rect d = dialog_rect();
    return Rect{d.x + 20, d.y + 84, 460, 40};
}

// `i` counts visible rows from the top, not positions in the whole list. Rows are 30 high at a
// step of 34, so row 1 starts at 99 and leaves a gap of 4 under row 0.
Rect PresetOverlay::row_rect(int i) {
    const Rect d = dialog_rect();
    return Rect{d.x + 12, d.y + 65 + 34 * i, 470, 30};
}

// Right of the row, inside the dialog's edge, so it never covers the row's own click area.
Rect PresetOverlay::delete_rect(const Rect& row) { return Rect{row.right() + 6, row.y + 4, 22, 22}; }

// ---- Opening and closing ----

PresetOverlay::PresetOverlay(PresetActions actions) : actions_(std::move(actions)) {}

void PresetOverlay::open_save() {
    open_ = true;
    save_mode_ = true;
    name_text_ = "My Preset";
    refresh();
    start_text_input();
}

void PresetOverlay::open_load() {
    open_ = true;
    save_mode_ = false;
    first_row_ = 0;
    refresh();
    // Ends the text input begun by the save mode when the dialog switches straight from saving to
    // loading.
    stop_text_input();
}

void PresetOverlay::close(bool clear_name) {
    open_ = false;
    if (clear_name) name_text_.clear();
    stop_text_input();
}

void PresetOverlay::start_text_input() {
    // Desktop SDL delivers typed text by default; where it does not (phones),
    // starting it here also brings up the on-screen keyboard.
    if (!SDL_IsTextInputActive()) {
        SDL_StartTextInput();
        started_text_input_ = true;
    }
}

void PresetOverlay::stop_text_input() {
    // Only input that this overlay switched on is switched off; where it was already active, it
    // stays on for the rest of the program.
    if (started_text_input_) {
        SDL_StopTextInput();
        started_text_input_ = false;
    }
}

void PresetOverlay::refresh() {
    presets_.clear();
    if (actions_.list) presets_ = actions_.list();
    // Moves by nothing but clamps again: when the view is at the end of a long list and a preset
    // is deleted, the first row steps back by one.
    scroll(0);
}

void PresetOverlay::scroll(int rows) {
    // Zero for a list that fits, which also keeps the clamp's upper bound from falling below its
    // lower one.
    const int last_first = std::max(0, static_cast<int>(presets_.size()) - MAX_ROWS);
    first_row_ = std::clamp(first_row_ + rows, 0, last_first);
}

// ---- Events ----

void PresetOverlay::handle_event(const SDL_Event& e) {
    if (!open_) return;
    if (is_key_down(e, SDLK_ESCAPE)) {
        close(true);
        return;
    }
    if (is_left_down(e) && close_area().contains(Point{e.button.x, e.button.y})) {
        close(false);
        return;
    }
    if (save_mode_) {
        save_event(e);
    } else if (e.type == SDL_MOUSEWHEEL && e.wheel.y != 0) {
        scroll(e.wheel.y > 0 ? -1 : 1);
    } else if (is_key_down(e, SDLK_UP) || is_key_down(e, SDLK_DOWN)) {
        scroll(is_key_down(e, SDLK_UP) ? -1 : 1);
    } else if (is_left_down(e)) {
        load_click(Point{e.button.x, e.button.y});
    }
}

void PresetOverlay::save_event(const SDL_Event& e) {
    if (e.type == SDL_TEXTINPUT) {
        // One event may carry several characters (an input method's commit).
        for (const std::string& ch : screen_text::characters(e.text.text)) {
            // Checked before each character, so a long commit is cut at the limit instead of being
            // refused whole.
            if (screen_text::length(name_text_) >= NAME_MAX_CHARS) break;
            if (screen_text::is_printable(ch)) name_text_ += ch;
        }
        return;
    }
    if (is_key_down(e, SDLK_BACKSPACE)) {
        name_text_ = screen_text::drop_last(name_text_);
        return;
    }
    if (!is_key_down(e, SDLK_RETURN)) return;
    const std::string name = screen_text::trim(name_text_);
    // A name of nothing but blanks keeps the dialog open.
    if (name.empty()) return;
    if (actions_.save) actions_.save(name);
    close(true);
}

void PresetOverlay::load_click(Point at) {
    for (const auto& [id, box] : delete_boxes_) {
        if (!box.contains(at)) continue;
        // The list stays open and shows what the store now holds.
        if (actions_.remove) actions_.remove(id);
        refresh();
        // The recorded boxes belong to the list before the removal. Without clearing them, a
        // second click before the next draw could act on rows that are no longer there. Clearing
        // also ends the use of `id` and `box`, which refer into this vector, so the loop must
        // return here.
        delete_boxes_.clear();
        rows_.clear();
        return;
    }
    for (const PresetRowRect& row : rows_) {
        if (!row.rect.contains(at)) continue;
        // A copy, because `row` refers into `rows_`, which is rebuilt if the callback leads to
        // another draw.
        const PresetRowRect picked = row;
        // Closed before the callback runs, so a callback that opens the overlay again is not
        // undone.
        close(false);
        if (actions_.open) actions_.open(picked);
        return;
    }
}

// ---- Drawing ----

void PresetOverlay::draw(SDL_Surface* s, long long tick, int ai_generations_running) {
    if (!open_) return;
    draw_rect(s, Color(0, 0, 0, 170), Rect{0, 0, SCREEN_W, SCREEN_H});
    const Rect d = dialog_rect();
    draw_rect(s, DIALOG_FILL, d, 0, 14);
    draw_rect(s, COL_BLUE, d, 2, 14);
    const TextStyle small{12};

    if (save_mode_) {
        draw_text(s, " Save Preset", TextStyle{22, true}, COL_NEAR_BLACK, d.x + 20, d.y + 16);
        draw_text(s, "Give your preset a name:", TextStyle{14}, COL_DARK_GRAY, d.x + 20, d.y + 60);
        const Rect box = input_box();
        draw_rect(s, COL_WHITE, box, 0, 8);
        draw_rect(s, COL_BLUE, box, 2, 8);
        // The cursor blinks: 20 frames on, 20 off.
        const std::string shown = name_text_ + (((tick % 40) + 40) % 40 < 20 ? "|" : "");
        text_at(s, shown, TextStyle{18}, COL_NEAR_BLACK, box.x + 10, box.y + 9);
        draw_text(s, "Press ENTER to save  |  ESC to cancel", small, COL_GRAY, d.x + 20, d.y + 140);
    } else {
        draw_load_list(s, tick, ai_generations_running);
    }
    draw_text(s, "ESC to cancel", small, COL_GRAY, d.x + 20, d.bottom() - 24);
}

void PresetOverlay::draw_load_list(SDL_Surface* s, long long tick, int ai_generations_running) {
    const Rect d = dialog_rect();
    const TextStyle small{12};
    draw_text(s, " Load Preset", TextStyle{22, true}, COL_NEAR_BLACK, d.x + 20, d.y + 16);
    if (ai_generations_running > 0) {
        const long long step = (tick / 10) % 3;
        // One to three dots, changing every 10 ticks: tick 25 gives step 2 and three dots. A
        // negative step is wrapped first, since a negative count cast to size_t would be enormous.
        const std::string dots(static_cast<size_t>(1 + (step < 0 ? step + 3 : step)), '.');
        draw_text(s, " AI Generating art" + dots, TextStyle{15, true}, PROGRESS_BLUE, d.x + 20, d.y + 44);
        const int cx = d.x + 480, cy = d.y + 52;
        for (int k = 0; k < 8; ++k) {
            // Eight dots 45 degrees apart turn 8 degrees per tick, a full circle in 45 ticks. At
            // tick 10, dot 2 stands at 80 + 90 = 170 degrees. The double remainder keeps the angle
            // in 0 to 359 for negative ticks as well.
            const double a = static_cast<double>(((8 * tick + 45 * k) % 360 + 360) % 360) * std::numbers::pi / 180.0;
            const Vec2 at{static_cast<double>(static_cast<int>(cx + 14 * std::cos(a))),
                          static_cast<double>(static_cast<int>(cy + 14 * std::sin(a)))};
            draw_circle(s, Color(std::max(0, 60 - 5 * k), std::max(0, 120 - 12 * k), 255), at, 3);
        }
    } else {
        draw_text(s, "Click a preset to load it (Built-in = AI generated)", small, COL_GRAY, d.x + 20, d.y + 44);
    }
    // Rebuilt on each draw of the list so the click targets match the rows on screen.
    rows_.clear();
    delete_boxes_.clear();
    const int count = static_cast<int>(presets_.size());
    for (int i = 0; i < MAX_ROWS && first_row_ + i < count; ++i) {
        const PresetListEntry& p = presets_[static_cast<size_t>(first_row_ + i)];
        const bool builtin = p.is_builtin != 0;
        const Rect r = row_rect(i);
        draw_rect(s, builtin ? BUILTIN_FILL : COL_WHITE, r, 0, 7);
        draw_rect(s, builtin ? COL_BLUE : COL_LIGHT_GRAY, r, 1, 7);
        text_at(s, (builtin ? " " : "") + p.name, TextStyle{14}, COL_NEAR_BLACK, r.x + 10, r.centery() - 7);
        if (builtin) {
            draw_text(s, " AI", small, COL_BLUE, r.right() - 65, r.centery() - 6);
        } else {
            text_at(s, preset_time_text(p.created_at), small, COL_GRAY, r.right() - 65, r.centery() - 6);
            // Only the player's own presets get a delete box, so a click here can never ask to
            // remove a built-in one.
            const Rect x = delete_rect(r);
            draw_rect(s, DELETE_FILL, x, 0, 5);
            draw_rect(s, DELETE_RED, x, 1, 5);
            draw_line(s, DELETE_RED, Vec2{x.x + 7.0, x.y + 7.0}, Vec2{x.right() - 8.0, x.bottom() - 8.0}, 2);
            draw_line(s, DELETE_RED, Vec2{x.right() - 8.0, x.y + 7.0}, Vec2{x.x + 7.0, x.bottom() - 8.0}, 2);
            delete_boxes_.emplace_back(p.id, x);
        }
        rows_.push_back(PresetRowRect{p.id, builtin, p.name, r});
    }
    if (count > MAX_ROWS) {
        // Where the shown rows are in the whole list, beside "ESC to cancel".
        const std::string where = std::to_string(first_row_ + 1) + "-" +
                                  std::to_string(std::min(count, first_row_ + MAX_ROWS)) + " of " +
                                  std::to_string(count) + "  (scroll for more)";
        // Measured first so the text can end 20 pixels inside the dialog's right edge, whatever
        // its length.
        const Point size = text_size(where, small);
        draw_text(s, where, small, COL_GRAY, d.right() - 20 - size.x, d.bottom() - 24);
    }
}
