/*
 * Turns held keys and the mouse into a Movement, without changing the fighter. The chase-view
 * branch needs a player; without one, even a 3-D view takes the plain 2-D path.
 */
#include "render/movement_input.h"

#include <cmath>

#include "platform/num.h"

Movement get_keyboard_movement(const Uint8* keys, const std::optional<SteeredFighter>& player,
                               const MouseInput& mouse, bool view_3d, const KeyBindings& bindings) {
    const bool up = bindings.held(keys, GameAction::move_up);
    const bool down = bindings.held(keys, GameAction::move_down);
    const bool left = bindings.held(keys, GameAction::move_left);
    const bool right = bindings.held(keys, GameAction::move_right);
    Movement out;

    if (view_3d && player) {
        // A rel_x of 100 adds 0.7 radians.
        const double f = player->facing + mouse.rel_x * 0.007;
        double vx = 0.0, vy = 0.0;
        if (up) {
            vx += std::cos(f);
            vy += std::sin(f);
        }
        if (down) {
            vx -= std::cos(f);
            vy -= std::sin(f);
        }
        if (left) {
            // Left and right are a quarter turn either side of the facing; y grows downward, so
            // minus is left.
            vx += std::cos(f - num::PI / 2);
            vy += std::sin(f - num::PI / 2);
        }
        if (right) {
            vx += std::cos(f + num::PI / 2);
            vy += std::sin(f + num::PI / 2);
        }
        const double len = std::hypot(vx, vy);
        // With no keys held the length is 0, and dividing by it would give NaN.
        if (len > 0) {
            out.dx = vx / len;
            out.dy = vy / len;
        }
        out.facing = f;
        return out;
    }

    // Up and right together give (1, -1), about 1.41 long.
    if (up) out.dy -= 1;
    if (down) out.dy += 1;
    if (left) out.dx -= 1;
    if (right) out.dx += 1;
    // The 2-D view draws the world at screen coordinates, so the mouse aims directly.
    if (player) out.facing = std::atan2(mouse.pos.y - player->y, mouse.pos.x - player->x);
    return out;
}
