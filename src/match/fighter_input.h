// The local fighter's input for one step: keyboard and mouse, the playing
// gamepad where it is used, and the touch controls where those are in use.
#pragma once

#include <SDL2/SDL.h>

#include <optional>

#include "combat/player_state.h"
#include "match/solo_match.h"
#include "platform/gamepads.h"
#include "render/key_bindings.h"
#include "render/movement_input.h"

// The playing gamepad as a step reads it: its state, and whether it aimed
// last (then a resting right stick keeps the fighter's aim rather than
// turning it back to the mouse).
struct PadInput {
    GamepadState state;
    bool has_aim = false;
};

// Radians a frame the right stick turns the fighter at full tilt in the 3-D view.
inline constexpr double PAD_TURN_SPEED = 0.05;

// `keys` is SDL's keyboard state (null: nothing held) read through `bindings`.
// A pad's left stick out of its dead zone replaces the keys' movement, its
// right stick the aim, and its right trigger fires; the touch controls then
// replace what they are used for. In the 3-D view (`view_3d`) the mouse and
// the right stick turn `player` (its facing is updated here).
FighterInput read_fighter_input(const Uint8* keys, const KeyBindings& bindings, const std::optional<PadInput>& pad,
                                PlayerState& player, const MouseInput& mouse, bool view_3d);
