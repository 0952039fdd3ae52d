/*
 * Feeds made-up key states and mouse readings to get_keyboard_movement and checks the direction
 * and facing that come back. The last argument selects the view: in 2-D the keys are screen axes
 * and the mouse position aims, while in 3-D the mouse's relative motion turns the fighter and the
 * keys move along that facing. One test passes the result on to PlayerState::apply_input to check
 * the distance really covered.
 */
#include "render/movement_input.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>

#include "platform/num.h"
#include "combat/player_state.h"
#include "combat/projectile.h"
#include "combat/tuning.h"

namespace {

// A keyboard state like SDL's, with the given keys held.
struct Keys {
    // The braces zero the array, so a key that is not listed reads as up.
    std::array<Uint8, SDL_NUM_SCANCODES> state{};
    Keys(std::initializer_list<SDL_Scancode> held) {
        for (SDL_Scancode k : held) state[k] = 1;
    }
    // Points into this object, so it is valid only while the Keys lives. A temporary Keys lasts
    // until the end of the full expression, which covers the calls below that build one inline.
    const Uint8* get() const { return state.data(); }
};

class MovementTest : public ::testing::Test {
protected:
    void SetUp() override { set_screen_size(1280, 720); }
};

TEST_F(MovementTest, KeysIn2DView) {
    struct Case {
        std::initializer_list<SDL_Scancode> keys;
        double dx, dy;
    } cases[] = {
        {{}, 0, 0},
        {{SDL_SCANCODE_W, SDL_SCANCODE_D}, 1, -1},
        {{SDL_SCANCODE_UP, SDL_SCANCODE_LEFT}, -1, -1},
        {{SDL_SCANCODE_S}, 0, 1},
        {{SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT}, 1, 1},
        {{SDL_SCANCODE_W, SDL_SCANCODE_S}, 0, 0},  // opposites cancel
        {{SDL_SCANCODE_A, SDL_SCANCODE_RIGHT}, 0, 0},
        {{SDL_SCANCODE_W, SDL_SCANCODE_UP}, 0, -1},  // both keys of one direction count once
    };
    for (const Case& c : cases) {
        Keys k(c.keys);
        const Movement m = get_keyboard_movement(k.get(), std::nullopt, MouseInput{}, false);
        EXPECT_EQ(m.dx, c.dx);
        EXPECT_EQ(m.dy, c.dy);
        EXPECT_EQ(m.facing, 0.0);  // no player: no aim
    }
    // A null key state counts as no keys held.
    EXPECT_EQ(get_keyboard_movement(nullptr, std::nullopt, MouseInput{}, false).dx, 0);
}

TEST_F(MovementTest, MouseAimsFromTheFighterIn2D) {
    MouseInput mouse;
    mouse.pos = {640, 460};
    mouse.rel_x = 500;  // ignored in the 2-D view
    const Movement m = get_keyboard_movement(Keys({}).get(), SteeredFighter{640, 360, 0.0}, mouse, false);
    // The mouse is 100 pixels straight below the fighter; y grows downwards, so down is +PI/2.
    EXPECT_DOUBLE_EQ(m.facing, num::PI / 2);
}

TEST_F(MovementTest, WPlusDMovesDiagonallyAtNormalSpeed) {
    PlayerState p(640, 360);
    const Movement m = get_keyboard_movement(Keys({SDL_SCANCODE_W, SDL_SCANCODE_D}).get(), SteeredFighter{p.x, p.y, p.facing},
                                             MouseInput{}, false);
    std::vector<Projectile> projs;
    p.apply_input(m.dx, m.dy, m.facing, false, false, false, projs);
    // The raw input (1, -1) has length sqrt(2). Scaled to length 1 it gives about 2.55 on each
    // axis, for a total step of 3.6, the same as for a single key.
    EXPECT_NEAR(p.x - 640, 3.6 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(p.y - 360, -3.6 / std::sqrt(2.0), 1e-9);
}

TEST_F(MovementTest, ThreeDViewTurnsWithTheMouseAndMovesAlongTheFacing) {
    MouseInput mouse;
    mouse.rel_x = 100;
    const Movement m = get_keyboard_movement(Keys({SDL_SCANCODE_W}).get(), SteeredFighter{640, 360, 0.0}, mouse, true);
    // 100 pixels of motion at 0.007 radians each. The turn comes before the move: dx and dy below
    // use the new facing of 0.7, not the old 0.0.
    EXPECT_NEAR(m.facing, 0.7, 1e-12);  // turned by the mouse
    EXPECT_NEAR(m.dx, std::cos(0.7), 1e-12);
    EXPECT_NEAR(m.dy, std::sin(0.7), 1e-12);

    struct Case {
        std::initializer_list<SDL_Scancode> keys;
        double angle;  // relative to the facing; NAN: no movement
    } cases[] = {
        {{SDL_SCANCODE_S}, num::PI},
        {{SDL_SCANCODE_A}, -num::PI / 2},
        {{SDL_SCANCODE_RIGHT}, num::PI / 2},
        {{SDL_SCANCODE_W, SDL_SCANCODE_D}, num::PI / 4},  // scaled to length 1
        {{SDL_SCANCODE_W, SDL_SCANCODE_S}, NAN},
        {{}, NAN},
    };
    for (const Case& c : cases) {
        // The default mouse has no relative motion, so the facing stays at 1.0 and the key angle
        // is simply added to it.
        const Movement r = get_keyboard_movement(Keys(c.keys).get(), SteeredFighter{640, 360, 1.0}, MouseInput{}, true);
        EXPECT_EQ(r.facing, 1.0);
        // NaN compares unequal even to itself, so the marker needs isnan.
        if (std::isnan(c.angle)) {
            EXPECT_EQ(r.dx, 0);
            EXPECT_EQ(r.dy, 0);
        } else {
            EXPECT_NEAR(r.dx, std::cos(1.0 + c.angle), 1e-12);
            EXPECT_NEAR(r.dy, std::sin(1.0 + c.angle), 1e-12);
        }
    }
    // Without a fighter the 3-D view falls back to the plain keys.
    const Movement none = get_keyboard_movement(Keys({SDL_SCANCODE_W}).get(), std::nullopt, mouse, true);
    // The mouse still carries rel_x = 100 here, yet without a fighter there is no facing to turn
    // and W is plain screen-up.
    EXPECT_EQ(none.dy, -1);
    EXPECT_EQ(none.facing, 0);
}

}  // namespace
