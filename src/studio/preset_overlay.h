// The studio's preset overlay: the save dialog that stores the locker under a
// typed name, and the load list of the player's own and the built-in presets
// (built-in ones start an AI-painted preset). While open it takes every input
// event of the studio and is drawn over it.
#pragma once

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "platform/geometry.h"
#include "storage/profile_db.h"

class DrawingCanvas;

// A list row drawn in the last frame, with what a click on it needs.
struct PresetRowRect {
    int id = 0;
    bool is_builtin = false;
    std::string name;
    Rect rect;
};

class PresetOverlay {
public:
    // Rows shown (no scrolling) and the longest name that can be typed, in characters.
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

    // Opens the save dialog with the name "My Preset" / the load list; both re-read the list.
    void open_save(const DrawingCanvas& canvas);
    void open_load(const DrawingCanvas& canvas);
    // Closes; the typed name stays unless `clear_name`.
    void close(bool clear_name);

    // The profile's presets and the built-in ones, as the store lists them; empty without a store.
    void _refresh_presets(const DrawingCanvas& canvas);
    // Takes one input event while open (the studio hands it every event then).
    void _handle_preset_event(DrawingCanvas& canvas, const SDL_Event& event);
    // Draws the veil and the dialog of the open mode over the studio.
    void _draw_preset_overlay(SDL_Surface* surface, long long tick, int ai_generations_running = 0);

    // The save dialog is open: typed letters belong to the name.
    bool typing() const { return show_preset_overlay && preset_save_mode; }

    bool show_preset_overlay = false;
    bool preset_save_mode = false;
    std::string preset_name_text;
    std::vector<PresetListEntry> preset_list;
    std::vector<PresetRowRect> preset_rects;
    // Delete boxes of the player's own rows drawn in the last frame: (preset id, box).
    std::vector<std::pair<int, Rect>> delete_rects;

private:
    void _save_event(DrawingCanvas& canvas, const SDL_Event& event);
    void _load_click(DrawingCanvas& canvas, Point at);
    void _start_text_input();
    void _stop_text_input();

    bool started_text_input_ = false;
};

// "month/day hour:minute" of a time in seconds since the epoch, in local time
// (for example 03/07 18:05).
std::string preset_time_text(double created_at);
