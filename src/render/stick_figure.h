// The game's placeholder character: an animated stick figure in one ink colour,
// plain or with the bomber's dynamite belt or the doctor's beak and staff.
#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <string_view>

#include "platform/geometry.h"

// Draws the figure filling the box of height `size` centred on (cx, cy); its
// limbs swing with the animation counter `ft2`. `bid` is accepted and unused.
// An absent colour inks in COL_NEAR_BLACK. Styles "bomber" and "doctor" add
// their props; any other style draws the plain figure. The props' flicker
// draws from the game's shared random generator.
void draw_stick_figure(SDL_Surface* surface, double cx, double cy, int size, double ft2, int bid = 0,
                       std::optional<Color> color = std::nullopt, int thickness = 3,
                       std::string_view style = "standard");
