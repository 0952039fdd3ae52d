// The drawing studio screen: lays out and draws the tab column, the picture
// editor, the Scripts and Items tabs, FIGHT!, the trade button, the message
// lines and the preset overlay, and turns input events into changes of the
// locker it owns (the model) and into results for the frame loop. Its locker
// store loads the profile's locker on construction and saves it.
#pragma once

#include <SDL2/SDL.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/surface.h"
#include "studio/locker_model.h"
#include "studio/locker_store.h"
#include "studio/preset_overlay.h"
#include "studio/studio_layout.h"
#include "studio/timed_message.h"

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
    // The player's keys for throwing the music box (the Items card names them).
    std::string throw_keys = "E";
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

struct StudioResult {
    StudioAction action = StudioAction::none;
    std::vector<std::string> equipped_items;  // with update_equipped
    bool operator==(const StudioResult&) const = default;
};

class DrawingCanvas {
public:
    static constexpr int TAB_SCRIPTS = 6;
    static constexpr int TAB_ITEMS = 7;
    static constexpr std::array<std::string_view, 8> TAB_NAMES{"Character", "Projectile", "Super", "Hypercharge",
                                                               "Accessory", "Pet",        "Scripts", "Items"};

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
    bool captures_input() const { return overlay_.is_open(); }
    // Typed letters go into the preset name (the save dialog is open).
    bool typing() const { return overlay_.typing(); }
    int active_tab() const { return active_tab_; }
    bool tab_unlocked(int tab) const { return tab >= 0 && tab < 8 && tab_unlocked_[static_cast<size_t>(tab)]; }
    // The canvas frame on the screen: the active picture's square (200 on the Scripts and Items tabs).
    Rect frame() const;
    // A screen position in pixels of the active picture.
    Point to_canvas(Point screen) const;
    // Where the controls stood in the last laid-out frame.
    const StudioLayout& layout() const { return layout_; }
    const PresetOverlay& preset_overlay() const { return overlay_; }

    // ---- Message lines ----
    // The studio's message line (green, under the title) and the locker reminder (red, near the bottom).
    const TimedMessage& message() const { return message_; }
    const TimedMessage& reminder() const { return reminder_; }
    // Writes a line for `frames` drawn frames; a failure shows in the error colour.
    void show_message(const std::string& text, int frames) { message_.show(text, frames); }
    void show_failure(const std::string& text, int frames) { message_.show(text, frames, true); }
    void show_reminder(const std::string& text, int frames) { reminder_.show(text, frames); }

    // ---- Trade ----
    // This player has an open trade offer ("Sent Offer").
    bool trade_offered() const { return trade_offered_; }
    void set_trade_offered(bool offered) { trade_offered_ = offered; }

    // ---- Locker ----
    // The pictures, painting tools and scripts being edited.
    LockerModel& model() { return model_; }
    const LockerModel& model() const { return model_; }
    // Writes the six pictures and the scripts to the store. False when a write
    // failed (reported on standard output) or there is no store.
    bool save_all() { return store_.save(model_); }
    // The profile this studio reads and writes (absent: none).
    std::optional<int> profile() const { return store_.profile(); }
    // Takes the pictures stored behind this studio's back (AI pictures that
    // arrived for an earlier studio of the same profile).
    void take_stored_pictures() { store_.take_stored_pictures(model_); }
    // The sprite bundle: the six pictures at full size as base64 PNG text,
    // "scripts", and "equipped_items" when there is a store and a profile.
    nlohmann::json get_sprites_b64() const;
    // The bundle that dresses this player's fighter on the other side: the
    // same, less the pictures the Art Pass level keeps out of play here (so
    // both sides show the same accessory, pet, super and hyper art).
    nlohmann::json get_play_sprites_b64() const;
    // Keeps the six pictures and the scripts as the profile's preset `name`,
    // replacing its earlier preset of that name. False when nothing was kept
    // (refused, or no store).
    bool keep_as_preset(const std::string& name);
    // Takes a traded bundle (each picture that decodes, the trigger entries of
    // "scripts"), then saves the locker.
    void swap_drawings(const nlohmann::json& remote_data);

private:
    bool picture_tab() const { return active_tab_ >= 0 && active_tab_ < LockerModel::NUM_SLOTS; }
    // Rebuilds the tab buttons, swatches and the tabs' own rectangles for the active tab.
    void lay_out();
    void set_active_tab(int tab);
    StudioResult left_press(Point pos);
    void picture_event(const SDL_Event& e);
    StudioResult click_items(Point pos);
    // The character at match size for the preview, made again only when the picture changed.
    SDL_Surface* preview();

    // What the preset overlay's rows and keys do.
    PresetActions preset_actions();
    void save_preset(const std::string& name);
    void delete_preset(int preset_id);
    void open_preset(const PresetRowRect& row);
    void start_ai_preset(int preset_id, const std::string& preset_name);
    // The end of an AI generation, on the frame loop. Absent results: no
    // request could be made; only a message is shown.
    void finish_ai_preset(const std::string& preset_name, const std::optional<AiPresetResults>& results);

    LockerModel model_;
    LockerStore store_;
    PresetOverlay overlay_;
    StudioLayout layout_;
    int active_tab_ = 0;
    std::array<bool, 8> tab_unlocked_{};
    bool trade_offered_ = false;
    // Whether the last drawn frame showed the trade button.
    bool trade_shown_ = false;
    TimedMessage message_;
    TimedMessage reminder_;
    // Frames between preview updates while a stroke is being painted.
    static constexpr int PREVIEW_STROKE_FRAMES = 6;
    std::vector<uint32_t> preview_key_;  // the character's pixels the preview was made from
    SurfacePtr preview_;
    int preview_age_ = 0;
};
