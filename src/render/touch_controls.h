// The on-screen touch controls: a movement stick bottom left, an aim-and-fire
// stick bottom right, and SUPER and HYPER buttons. Read from the active
// touches (and the held mouse on desktop) and drawn over the match.
#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/geometry.h"
#include "render/movement_input.h"

// What the touch controls say this frame.
struct VirtualInput {
    double dx = 0.0, dy = 0.0;  // unit vector, or 0, 0
    double facing = 0.0;
    bool shoot = false;
    bool super = false;
    bool hyper = false;
    Point move_pos;  // knob positions; the stick centres when untouched
    Point aim_pos;
    bool move_active = false;
    bool aim_active = false;
};

// Touch zones and drawn sizes (centres depend on the screen size).
inline constexpr int STICK_ZONE_RADIUS = 110;
inline constexpr int STICK_BASE_RADIUS = 60;
inline constexpr int STICK_KNOB_RADIUS = 25;
inline constexpr int STICK_MAX_TRAVEL = 60;
inline constexpr int STICK_DEAD_ZONE = 15;
inline constexpr int BUTTON_ZONE_RADIUS = 35;

Point move_stick_center();
Point aim_stick_center();
Point super_button_center();
Point hyper_button_center();

// Every pointer on the screen, in order: "finger_<id>" for each finger in `mouse`,
// then "mouse" while the left button is held (not when IS_MOBILE, where touches
// also arrive as mouse events and must not count twice).
std::vector<std::pair<std::string, Point>> get_active_pointers(const MouseInput& mouse);

// The controls' reading, or nothing while touch controls are off (`mouse.touch_controls`). Each pointer
// goes to the first zone containing it: super, hyper, movement, aim.
std::optional<VirtualInput> get_virtual_inputs(const MouseInput& mouse);

// Draws the controls while touch controls are on.
void draw_virtual_controls(SDL_Surface* surface, const MouseInput& mouse);
