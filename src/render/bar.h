// The rounded progress bar used by the HUD and the screens.
#pragma once

#include <SDL2/SDL.h>

#include <string>

#include "platform/program_values.h"
#include "render/palette.h"

// Fill width for a bar: max(0, int(w * min(1, ratio))).
int bar_fill_width(int w, double ratio);

void draw_bar(SDL_Surface* surf, int x, int y, int w, int h, double ratio, Color fg,
              Color bg = COL_LIGHT_GRAY, const std::string& label = "", Color lc = COL_NEAR_BLACK);
