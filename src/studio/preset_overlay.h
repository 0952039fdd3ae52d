// The studio's preset overlay: the save dialog that stores the locker under a
// typed name, and the load list of the player's own and the built-in presets
// (built-in ones start an AI-painted preset). While open it takes every input
// event of the studio and is drawn over it. What its rows and keys do to the
// locker is the studio's, reached through PresetActions.
#pragma once

#include <SDL2/SDL.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/geometry.h"
#include "storage/profile_db.h"

// A list row drawn in the last frame, with what a click on it needs.
struct PresetRowRect {
    int id = 0;
    bool is_builtin = false;
    std::string name;
    Rect rect;
};

// What the overlay asks of the studio that owns it.
struct PresetActions {
    // The rows of the load list: the profile's own presets and the built-in
    // ones (empty without a store). Asked each time the overlay opens.
    std::function<std::vector<PresetListEntry>()> list;
    // Return in the save dialog with this (trimmed, non-blank) name.
    std::function<void(const std::string& name)> save;
    // The delete box of one of the player's own rows.
    std::function<void(int preset_id)> remove;
    // A row clicked (the overlay has already closed): the player's preset
    // loads, a built-in one starts AI pictures.
    std::function<void(const PresetRowRect& row)> open;
};

class PresetOverlay {
public:
    // Rows shown at once (the wheel or Up / Down scrolls the rest into view) and
    // the longest name that can be typed, in characters.
    static constexpr int MAX_ROWS = 7;
    static constexpr int NAME_MAX_CHARS = 24;

    // The dialog: 520 x 340, centred a little above the middle.
    static Rect dialog_rect();
    // The area whose click closes the overlay (nothing is drawn there).
    static Rect close_area();
    // The save dialog's name box.
    static Rect input_box();
    // Row i of the load list.
    static Rect row_rect(int i);
    // The delete box beside one of the player's own rows.
    static Rect delete_rect(const Rect& row);

    explicit PresetOverlay(PresetActions actions);
    PresetOverlay(const PresetOverlay&) = delete;
    PresetOverlay& operator=(const PresetOverlay&) = delete;

    // Opens the save dialog with the name "My Preset" / the load list; both re-read the list.
    void open_save();
    void open_load();
    // Closes; the typed name stays unless `clear_name`.
    void close(bool clear_name);
    // Takes one input event while open (the studio hands it every event then).
    void handle_event(const SDL_Event& event);
    // Draws the veil and the dialog of the open mode over the studio;
    // `ai_generations_running` above 0 shows the load list's progress line.
    void draw(SDL_Surface* surface, long long tick, int ai_generations_running);

    bool is_open() const { return open_; }
    // The open overlay is the save dialog (otherwise the load list).
    bool save_mode() const { return save_mode_; }
    // The save dialog is open: typed letters belong to the name.
    bool typing() const { return open_ && save_mode_; }
    const std::string& name_text() const { return name_text_; }
    // The presets read when the overlay last opened (or after a delete).
    const std::vector<PresetListEntry>& presets() const { return presets_; }
    // The rows and the delete boxes (preset id, box) drawn in the last frame of the load list.
    const std::vector<PresetRowRect>& rows() const { return rows_; }
    const std::vector<std::pair<int, Rect>>& delete_boxes() const { return delete_boxes_; }
    // The index in presets() of the load list's first shown row.
    int first_row() const { return first_row_; }

private:
    void refresh();
    void save_event(const SDL_Event& event);
    void load_click(Point at);
    // Moves the load list by `rows` (down for positive), within the list.
    void scroll(int rows);
    void draw_load_list(SDL_Surface* surface, long long tick, int ai_generations_running);
    void start_text_input();
    void stop_text_input();

    PresetActions actions_;
    bool open_ = false;
    bool save_mode_ = false;
    std::string name_text_;
    std::vector<PresetListEntry> presets_;
    std::vector<PresetRowRect> rows_;
    std::vector<std::pair<int, Rect>> delete_boxes_;
    bool started_text_input_ = false;
    int first_row_ = 0;
};

// "month/day hour:minute" of a time in seconds since the epoch, in local time
// (for example 03/07 18:05).
std::string preset_time_text(double created_at);
