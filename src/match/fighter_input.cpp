/*
 * Builds one step's input in layers, where a later source overwrites an earlier one: keys and
 * mouse first, then the pad, then the touch controls. In the 3-D view the fighter's own facing
 * changes along the way, and the pad's turn is added to what the mouse left there, so the order of
 * the layers matters.
 */
#include "match/fighter_input.h"

#include <cmath>

#include "platform/num.h"
#include "render/pad_layout.h"
#include "render/touch_controls.h"

namespace {

bool out_of_dead_zone(double x, double y) { return std::hypot(x, y) > PAD_DEAD_ZONE; }

// The pad's sticks and trigger over the keyboard's reading.
void apply_pad(FighterInput& in, const PadInput& pad, PlayerState& player, bool view_3d) {
    const GamepadState& s = pad.state;
    const bool moving = out_of_dead_zone(s.left_x, s.left_y);
    const bool aiming = out_of_dead_zone(s.right_x, s.right_y);
    if (view_3d) {
        // The right stick turns like the mouse; the left one moves along the facing.
        if (std::abs(s.right_x) > PAD_DEAD_ZONE) {
            player.facing += s.right_x * PAD_TURN_SPEED;
            in.facing = player.facing;
        }
        if (moving) {
            // The turn above comes first, so the walk follows the new facing. The minus makes a
            // negative left_y mean forward: at facing 0, left_y -1 gives dx 1, dy 0, and left_x 1
            // gives dx 0, dy 1.
            const double f = in.facing, forward = -s.left_y, side = s.left_x;
            in.dx = std::cos(f) * forward + std::cos(f + num::PI / 2) * side;
            in.dy = std::sin(f) * forward + std::sin(f + num::PI / 2) * side;
        }
    } else {
        if (moving) {
            in.dx = s.left_x;
            in.dy = s.left_y;
        }
        if (aiming) {
            in.facing = std::atan2(s.right_y, s.right_x);
        } else if (pad.has_aim) {
            in.facing = player.facing;  // the last aim holds while the stick rests
        }
    }
    // Sets the shot but never clears it, so a held mouse button still fires with the trigger at
    // rest.
    if (s.right_trigger >= PAD_TRIGGER_PRESSED) in.shoot = true;
}

}  // namespace

FighterInput read_fighter_input(const Uint8* keys, const KeyBindings& bindings, const std::optional<PadInput>& pad,
                                PlayerState& player, const MouseInput& mouse, bool view_3d) {
    const Movement mv =
        get_keyboard_movement(keys, SteeredFighter{player.x, player.y, player.facing}, mouse, view_3d, bindings);
    if (view_3d) player.facing = mv.facing;  // the mouse turns the fighter itself
    FighterInput in;
    in.dx = mv.dx;
    in.dy = mv.dy;
    in.facing = mv.facing;
    in.shoot = mouse.left_held;
    if (pad) apply_pad(in, *pad, player, view_3d);
    if (const auto v = get_virtual_inputs(mouse)) {
        if (v->move_active) {
            in.dx = v->dx;
            in.dy = v->dy;
        }
        // An active touch aim decides the shot too, and can cancel one asked for by mouse or
        // trigger.
        if (v->aim_active) {
            in.facing = v->facing;
            in.shoot = v->shoot;
        }
        in.super = v->super;
        in.hyper = v->hyper;
    }
    return in;
}
