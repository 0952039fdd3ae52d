// The locker being edited in the studio: the six art-slot pictures at their
// Art Pass sizes, each with its undo history, the brush, eraser and palette
// that paint them, and the active scripts. No screen and no store: positions
// are pixels of one picture, and a picture from outside (saved art, a preset,
// AI art, a trade) is scaled to its slot.
#pragma once

#include <SDL2/SDL.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "combat/fighter_scripts.h"
#include "platform/geometry.h"
#include "platform/surface.h"
#include "storage/preset_data.h"
#include "studio/undo_history.h"

class LockerModel {
public:
    static constexpr int NUM_SLOTS = 6;
    // Undo keeps at least this many strokes per picture (more while they are small).
    static constexpr size_t UNDO_MAX_STEPS = 50;
    // ... and at most this many whole pictures' worth of pixels per picture.
    static constexpr size_t UNDO_MAX_PICTURES = 32;

    // Six transparent pictures sized for Art Pass level `ap_lv`, every script "NONE".
    explicit LockerModel(int ap_lv);
    LockerModel(const LockerModel&) = delete;
    LockerModel& operator=(const LockerModel&) = delete;

    // ---- Level ----
    int ap_lv() const { return ap_lv_; }
    // The Art Pass level that opens tab `tab` of the studio (slots 0-5, Scripts, Items).
    static int unlock_level(int tab);
    // The side of slot `slot`'s picture at this level.
    int slot_side(int slot) const;
    // Whether the level has opened slot `slot` (a locked slot still has its picture).
    bool slot_unlocked(int slot) const { return ap_lv_ >= unlock_level(slot); }

    // ---- Pictures ----
    // Slot `slot`'s picture; null outside 0-5.
    SDL_Surface* picture(int slot);
    const SDL_Surface* picture(int slot) const;
    // All six by slot index (what the store writes).
    std::map<int, SDL_Surface*> pictures();
    // Puts a stored picture into slot `slot`, scaled smoothly to its side, with
    // no undo step (the picture the slot's history starts from).
    void load_picture(int slot, SDL_Surface* picture);
    // Clears slot `slot` and draws `picture` over it, scaled smoothly to the
    // slot's side. One undo step.
    void set_picture(int slot, SDL_Surface* picture);
    // Lets `paint` change all six pictures at once (by slot index); one undo
    // step for each picture it changed.
    void repaint_pictures(const std::function<void(const std::map<int, SDL_Surface*>&)>& paint);
    // Undo and redo on one picture; false when there is nothing to do.
    bool undo(int slot);
    bool redo(int slot);
    const UndoHistory& history(int slot) const { return histories_[static_cast<size_t>(slot)]; }
    // Records the stroke still going on as an undo step now.
    void close_undo_step();

    // ---- Painting tools ----
    // The palette of this level.
    const std::vector<Color>& colors() const { return colors_; }
    int color_index() const { return color_idx_; }
    // Makes palette colour `index` the painting colour (other values are ignored).
    void set_color(int index);
    // The brush and eraser radius, from 2 to max_brush().
    int brush_size() const { return brush_size_; }
    int max_brush() const { return max_brush_; }
    // Adds `amount` (wheel notches) to the radius, kept within 2 to max_brush().
    void change_brush_size(int amount);

    // ---- Painting rules, in pixels of picture `slot` ----
    // A brush stroke / an eraser stroke is going on.
    bool drawing() const { return drawing_; }
    bool erasing() const { return erasing_; }
    // Where the stroke was last sampled; absent after leaving the picture.
    std::optional<Point> last_point() const { return last_; }
    // Starts a brush stroke with one dot of the brush radius; a press outside the picture does nothing.
    void press_brush(int slot, Point at);
    // Starts an eraser stroke; the press itself erases nothing.
    void press_eraser(int slot, Point at);
    // A pointer sample during a stroke: the eraser clears a disc (it wins when
    // both strokes go on); the brush draws a line from the last sample and a
    // disc. Outside the picture nothing is painted and the stroke is cut there.
    void move_to(int slot, Point at);
    // The left / right button went up.
    void release_brush();
    void release_eraser();
    // Ends both strokes at once (something else took the input).
    void end_strokes();
    // Makes the whole picture transparent; one undo step.
    void clear(int slot);

    // ---- Scripts ----
    // The four triggers, each with its block.
    const ActiveScripts& scripts() const { return scripts_; }
    // Sets the block of one trigger; other keys are ignored.
    void set_script(const std::string& trigger, const std::string& block);
    // Takes the entries of `scripts` whose keys are triggers.
    void set_scripts(const ActiveScripts& scripts);

    // ---- Leaving the studio ----
    // The pictures at match size; the locked slots give an empty handle.
    SurfacePtr get_char() const;
    SurfacePtr get_proj() const;
    SurfacePtr get_super() const;
    SurfacePtr get_hyper() const;
    SurfacePtr get_accessory() const;
    SurfacePtr get_pet() const;
    // The six pictures at full size as base64 PNG text under their slot names, and "scripts".
    nlohmann::json get_sprites_b64() const;
    // Takes a traded bundle: each picture that decodes replaces its slot, the
    // trigger entries of "scripts" (text values) replace those scripts.
    // Anything that is not a map changes nothing.
    void take_bundle(const nlohmann::json& bundle);
    // Takes a preset: each picture that decodes replaces its slot, then the
    // preset's entries for the four triggers.
    void apply_preset(const PresetData& data);

private:
    bool inside(int slot, Point at) const;
    uint32_t paint_pixel(const SDL_Surface* pic) const;
    // Undo bookkeeping: a change stays open on one picture while a stroke lasts.
    void begin_change(int slot);
    SurfacePtr match_size(int slot, int side) const;

    int ap_lv_;
    std::array<SurfacePtr, NUM_SLOTS> surfaces_;
    std::array<UndoHistory, NUM_SLOTS> histories_;
    std::optional<int> open_slot_;
    std::vector<Color> colors_;
    int max_brush_;
    int color_idx_ = 0;
    int brush_size_ = 6;
    bool drawing_ = false;
    bool erasing_ = false;
    std::optional<Point> last_;
    ActiveScripts scripts_;
};
