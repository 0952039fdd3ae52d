// The Art Pass screen: the profile's Art Pass level and XP, its total kills and
// the nine tiers of the pass with the ones reached marked.
#pragma once

#include <SDL2/SDL.h>

#include <string>

#include "platform/geometry.h"

// Draws the screen. `al` is the Art Pass level, `ax` the XP towards the next
// level, `tk` the profile's total kills; `tick`, `pname` and `mouse` go to the
// navigation bar. Read-only: only the navigation bar takes clicks.
void draw_artpass_screen(SDL_Surface* surface, int al, int ax, int tk, long long tick, const std::string& pname = "",
                         Point mouse = Point{-1, -1});
