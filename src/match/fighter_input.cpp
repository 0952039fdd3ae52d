#include "match/fighter_input.h"

#include "render/touch_controls.h"

FighterInput read_fighter_input(const Uint8* keys, PlayerState& player, const MouseInput& mouse, bool view_3d) {
    const Movement mv = get_keyboard_movement(keys, SteeredFighter{player.x, player.y, player.facing}, mouse, view_3d);
    if (view_3d) player.facing = mv.facing;  // the mouse turns the fighter itself
    FighterInput in;
    in.dx = mv.dx;
    in.dy = mv.dy;
    in.facing = mv.facing;
    in.shoot = mouse.left_held;
    if (const auto v = get_virtual_inputs(mouse)) {
        if (v->move_active) {
            in.dx = v->dx;
            in.dy = v->dy;
        }
        if (v->aim_active) {
            in.facing = v->facing;
            in.shoot = v->shoot;
        }
        in.super = v->super;
        in.hyper = v->hyper;
    }
    return in;
}
