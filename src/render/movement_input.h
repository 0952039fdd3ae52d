// Keyboard-and-mouse steering of a fighter: the movement keys (W A S D and the
// arrows unless the player chose others) move, the mouse aims (2-D view) or
// turns the fighter (3-D chase view).
#pragma once

#include <SDL2/SDL.h>

#include <map>
#include <optional>

#include "platform/program_values.h"
#include "platform/geometry.h"
#include "render/key_bindings.h"

// What the frame loop read from the pointers this frame.
struct MouseInput {
    Point pos;               // logical screen position
    bool left_held = false;  // left button down
    int rel_x = 0;           // horizontal motion since the previous reading (3-D steering)
    // The last screen position of every finger down, by finger id.
    std::map<SDL_FingerID, Point> fingers;
    bool touch_controls = false;  // the on-screen controls are on
};

// A movement direction (not normalised in the 2-D view) and an aim angle.
struct Movement {
    double dx = 0.0, dy = 0.0;
    double facing = 0.0;
};

// Where the steered fighter stands and where it faces.
struct SteeredFighter {
    double x = 0.0, y = 0.0;
    double facing = 0.0;
};

// `keys` is SDL's keyboard state indexed by scancode (null: nothing held);
// `bindings` says which keys move which way.
// 2-D view: dx, dy from the keys (opposites cancel), facing from the fighter's
// centre toward the mouse (0 without a fighter). 3-D view with a fighter: the
// mouse's horizontal motion turns the fighter's facing by 0.007 radians a
// pixel, and the keys move relative to the new facing, scaled to length 1; the
// caller stores the returned facing back on the fighter.
Movement get_keyboard_movement(const Uint8* keys, const std::optional<SteeredFighter>& fighter,
                               const MouseInput& mouse, bool view_3d, const KeyBindings& bindings = KeyBindings{});
