// The settings screen: the loaded profile's name, colour and statistics, the
// touch-controls and full-screen switches, the graphics quality buttons, the
// installation's game serial and the profile's AI preset tries, and on the
// right the Controls section (the keys of each action, and the gamepad).
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "render/display_settings.h"
#include "render/key_bindings.h"
#include "storage/profile_db.h"

// One graphics quality level as its button shows it.
struct QualityLevel {
    std::string_view label;
    Color color;
    std::string_view hint;
};
inline constexpr std::array<QualityLevel, 4> GRAPHICS_QUALITY_LEVELS{{
    {"Low", {200, 80, 80}, "Fastest, rough"},
    {"Medium", {220, 160, 60}, "Balanced"},
    {"High", {80, 160, 80}, "Sharp & smooth"},
    {"Ultra", {80, 120, 220}, "Maximum quality"},
}};

// What a left click at `pos` hits, tested in the order the frame loop acts on
// them: a swatch (the first hit), the touch switch, the full-screen switch,
// a quality button, a key box, the keys' reset. `index` is the swatch,
// quality level or key box (action * KEYS_PER_ACTION + slot; 0 for the others).
struct SettingsHit {
    enum Kind { SWATCH, MOBILE_CONTROLS, FULLSCREEN, QUALITY, KEY_BOX, RESET_KEYS } kind;
    int index = 0;
    bool operator==(const SettingsHit&) const = default;
};

// What the Controls section shows.
struct ControlsView {
    KeyBindings keys;
    // The key box waiting for a key (action * KEYS_PER_ACTION + slot), if any.
    std::optional<int> waiting;
    // The last line on a key change: what was done, or why not.
    std::string message;
    bool message_refused = false;  // drawn in red
    // The playing gamepad's name; "" with none plugged in.
    std::string pad_name;
};

// What the frame loop tests clicks against: exactly what was drawn. All empty
// when there is no profile to show. The full-screen rectangle is absent on
// phones and in the browser, where the switch is drawn but does nothing.
struct SettingsRects {
    std::vector<Rect> swatches;  // one per PROFILE_COLORS entry, in order
    std::optional<Rect> mobile_controls;
    std::optional<Rect> fullscreen;
    std::vector<Rect> quality;  // index = graphics quality level
    std::vector<Rect> key_boxes;  // index = action * KEYS_PER_ACTION + slot
    std::optional<Rect> reset_keys;
};

// Draws the screen for profile `pid` from the store (profile, progress, game
// serial), `display` and `controls`; `tick`, `pname`, `al` and `mouse` go to
// the navigation bar (the mouse also lights the key box under it). Returns the
// rectangles the clicks are tested against.
SettingsRects draw_settings(SDL_Surface* surface, ProfileDB& db, int pid, long long tick, const std::string& pname = "",
                            int al = 1, Point mouse = Point{-1, -1}, const DisplaySettings& display = {},
                            const ControlsView& controls = {});
std::optional<SettingsHit> settings_hit(const SettingsRects& rects, Point pos);

// A profile colour as stored: the three components joined by commas ("60,120,255").
std::string profile_color_text(Color c);
// The PROFILE_COLORS index a stored colour text marks, or absent when it is
// none of them. The text is read as three whole numbers separated by commas;
// text that cannot be read counts as COL_BLUE (the first swatch).
std::optional<int> selected_profile_swatch(const std::string& stored);
