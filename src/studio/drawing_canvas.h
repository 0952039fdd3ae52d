// The drawing studio: the six pictures of a player's fighter (the art slots)
// with the brush, eraser and palette that paint them, the tab column with the
// Scripts and Items tabs, and the locker (pictures and scripts) it saves to the
// profile store, hands to matches and sends to the other player.
#pragma once

#include <SDL2/SDL.h>

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "combat/fighter_scripts.h"
#include "platform/geometry.h"
#include "platform/surface.h"
#include "online/ai_preset_client.h"
#include "render/button.h"
#include "storage/preset_data.h"
#include "studio/preset_overlay.h"
#include "studio/undo_history.h"

class ProfileDB;

// What the studio shows besides its own state; the frame loop fills it in every frame.
struct StudioView {
    // Replaces "Draw Your Fighter!" (the multiplayer drawing phase passes its own title).
    std::optional<std::string> title_override;
    // A two-player peer exists: the trade button and its lines are shown and clickable.
    bool has_peer = false;
    // The other player's trade offer is waiting ("Opponent Offered!").
    bool opponent_offered = false;
    // The profile's marketplace items, for the Items tab.
    std::vector<std::string> owned_items;
    std::vector<std::string> equipped_items;
};

// What the frame loop must act on after a studio event.
enum class StudioAction {
    none,
    fight,            // FIGHT! pressed: save the locker and go on to the match
    update_equipped,  // the equipped items changed (already stored): adopt `equipped_items`
    trade_offer,      // the trade button switched the offer on: send {"type": "trade_offer", "sprites": bundle}
    trade_cancel,     // ... and off again: send {"type": "trade_cancel"}
    save_preset,      // the Save Preset button opened the preset overlay's save dialog (nothing to do)
    load_preset,      // the Load Preset button opened its load list (nothing to do)
};

// What the studio shares with the profile session: the AI tries left (the
// studio spends them; absent: none) and the link to the AI preset worker
// (absent: no generation starts).
struct StudioLink {
    int* ai_preset_tries = nullptr;
    AiPresetLink ai;
};

struct StudioResult {
    StudioAction action = StudioAction::none;
    std::vector<std::string> equipped_items;  // with update_equipped
    bool operator==(const StudioResult&) const = default;
};

class DrawingCanvas {
public:
    static constexpr int NUM_SLOTS = 6;
    static constexpr int TAB_SCRIPTS = 6;
    static constexpr int TAB_ITEMS = 7;
    static constexpr std::array<std::string_view, 8> TAB_NAMES{"Character", "Projectile", "Super", "Hypercharge",
                                                               "Accessory", "Pet",        "Scripts", "Items"};
    // Undo keeps at least this many strokes per picture (more while they are small).
    static constexpr size_t UNDO_MAX_STEPS = 50;
    // ... and at most this many whole pictures' worth of pixels per picture.
    static constexpr size_t UNDO_MAX_PICTURES = 32;

    // A fresh studio for Art Pass level `ap_lv`; with a store and a profile it
    // loads the profile's saved pictures and scripts. Without them it starts
    // blank and never reads or writes the store.
    DrawingCanvas(int ap_lv, ProfileDB* db, std::optional<int> pid, StudioLink link = {});
    ~DrawingCanvas();
    DrawingCanvas(const DrawingCanvas&) = delete;
    DrawingCanvas& operator=(const DrawingCanvas&) = delete;

    // ---- Screen ----
    // Paints the whole studio (navigation bar included) and counts the message
    // lines down by one. `mouse` is the pointer now (hover).
    void draw(SDL_Surface* surface, long long tick, const std::string& pname, int al, Point mouse,
              const StudioView& view = {});
    // Takes one input event; positions are the event's own. While the preset
    // overlay is open it takes every event (Escape and typed letters included).
    StudioResult handle_event(const SDL_Event& event);
    // The preset overlay is open and takes every input event.
    bool captures_input() const { return preset_overlay.show_preset_overlay; }
    // Typed letters go into the preset name (the save dialog is open).
    bool typing() const { return preset_overlay.typing(); }
    // AI preset generations still running (the load list's progress line).
    int ai_generations_running() const { return link_.ai.loading ? link_.ai.loading->load() : 0; }
    // The AI tries the profile has left.
    int ai_tries_left() const { return link_.ai_preset_tries ? *link_.ai_preset_tries : 0; }
    // Writes the studio's message line for `frames` drawn frames.
    void show_message(const std::string& text, int frames);

    // ---- Locker ----
    // Writes the six pictures and the scripts to the store. False when a write
    // failed (reported on standard output) or there is no store.
    bool save_all();
    // The pictures at match size; the locked slots give an empty handle.
    SurfacePtr get_char() const;
    SurfacePtr get_proj() const;
    SurfacePtr get_super() const;
    SurfacePtr get_hyper() const;
    SurfacePtr get_accessory() const;
    SurfacePtr get_pet() const;
    // The sprite bundle: the six pictures at full size as base64 PNG text,
    // "scripts", and "equipped_items" when there is a store and a profile.
    nlohmann::json get_sprites_b64() const;
    // Takes a traded bundle: each picture that decodes replaces its slot, the
    // trigger entries of "scripts" replace the scripts, then the locker is saved.
    void swap_drawings(const nlohmann::json& remote_data);

    // ---- Pictures ----
    // The active tab's picture, or null on the Scripts and Items tabs.
    SDL_Surface* active_surface() const;
    // The canvas frame on the screen.
    Rect _get_rect() const;
    // Screen position to canvas coordinates.
    Point _s2c(int sx, int sy) const;
    // The side of slot `slot`'s picture at this canvas's level.
    int slot_side(int slot) const;
    // Clears slot `slot` and draws `picture` over it, scaled smoothly to the
    // slot's side (presets, AI pictures, trades). One undo step.
    void set_picture(int slot, SDL_Surface* picture);
    // Lets `paint` change all six pictures at once (by slot index); one undo
    // step for each picture it changed.
    void repaint_pictures(const std::function<void(const std::map<int, SDL_Surface*>&)>& paint);
    // Undo and redo on the active picture; false when there is nothing to do.
    bool undo();
    bool redo();
    const UndoHistory& history(int slot) const { return histories_[static_cast<size_t>(slot)]; }

    // ---- Model ----
    int ap_lv;
    ProfileDB* db;
    std::optional<int> pid;
    std::array<SurfacePtr, NUM_SLOTS> surfaces;
    int active_tab = 0;
    int brush_size = 6;
    int color_idx = 0;
    bool drawing = false;
    bool erasing = false;
    std::optional<Point> last_pos;
    std::vector<Color> colors;
    int max_brush;
    std::array<bool, 8> tab_unlocked{};

    // ---- Screen ----
    std::vector<Rect> swatch_rects;
    std::vector<Button> tab_buttons;
    Button fight_btn;
    Button trade_btn;
    bool trade_offered = false;
    std::string preset_msg;
    int preset_msg_timer = 0;
    std::string locker_error_msg;
    int locker_error_timer = 0;
    std::optional<Rect> _save_preset_btn;
    std::optional<Rect> _load_preset_btn;
    std::map<std::string, Rect> item_btn_rects;

    // ---- Scripts tab ----
    ActiveScripts active_scripts;
    std::map<std::string, Rect> script_btn_rects;

    // ---- Presets ----
    PresetOverlay preset_overlay;
    // Copies a preset into the canvas: each picture that decodes replaces its
    // slot (scaled to the slot), then the preset's entries for the four triggers.
    void _apply_preset_data(const PresetData& data);
    // A player's preset clicked in the load list: applied and the locker saved.
    void _load_own_preset(int preset_id);
    // A built-in preset clicked in the load list: spends an AI try, applies the
    // preset's scripts now and starts the AI pictures (or says no tries are left).
    void _start_ai_preset(int preset_id, const std::string& preset_name);
    // The end of an AI generation, on the frame loop: paints the pictures (AI
    // or procedural per slot), says so, saves the locker and the spent try.
    // Absent results: no request could be made; only a message is shown.
    void _finish_ai_preset(const std::string& preset_name, const std::optional<AiPresetResults>& results);

private:
    bool has_store() const { return db != nullptr && pid.has_value(); }
    // The Art Pass level that opens tab i.
    static int unlock_level(int tab);
    // Rebuilds the tab buttons, swatches and the tabs' own rectangles for the active tab.
    void _layout();
    void _set_active_tab(int tab);
    // Painting rules.
    void _brush_press(Point pos);
    void _eraser_press(Point pos);
    void _motion(Point pos);
    void _release(Uint8 button);
    void _clear_active();
    void _wheel(int amount);
    // Undo bookkeeping: a change stays open on one picture while a stroke lasts.
    void _begin_change(int slot);
    void _end_change();
    StudioResult _click_items(Point pos);
    // Draws `src` into `dst` (cleared first), scaled smoothly to `dst`'s side.
    static void _replace_pixels(SDL_Surface* dst, SDL_Surface* src);
    SurfacePtr _match_size(int slot, int side) const;
    // The character at match size for the preview, made again only when the picture changed.
    SDL_Surface* _preview();

    StudioLink link_;
    std::array<UndoHistory, NUM_SLOTS> histories_;
    std::optional<int> open_slot_;
    // Slots whose stored picture exists but could not be read: saving leaves
    // the stored picture alone while the slot is still blank.
    std::array<bool, NUM_SLOTS> unread_art_{};
    // The stored scripts could not be read: saving leaves them alone while the map is untouched.
    bool unread_scripts_ = false;
    // Whether the last drawn frame showed the trade button.
    bool trade_shown_ = false;
    // Frames between preview updates while a stroke is being painted.
    static constexpr int PREVIEW_STROKE_FRAMES = 6;
    std::vector<uint32_t> preview_key_;  // the character's pixels the preview was made from
    SurfacePtr preview_;
    int preview_age_ = 0;
    // Points at this canvas while it lives: an AI generation that ends after
    // the studio was left finds out through it that the canvas is gone.
    std::shared_ptr<DrawingCanvas*> life_;
};
