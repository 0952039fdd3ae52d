// The match as the player sees it, in drawing order: the background, the
// arena and everything on it, the HUD, the touch controls and, once it is
// over, the end overlay. It paints the whole screen.
#pragma once

#include <SDL2/SDL.h>

#include <functional>

#include "match/match_state.h"
#include "render/display_settings.h"
#include "render/movement_input.h"

// The chase view when `display.is_3d_mode` is on, else the top-down view.
// `pvp` selects the player-against-player end overlay; `labels` (the networked
// match's) are drawn after the touch controls, under the end overlay; a
// `survival` card (the solo match's) adds the times to the end overlay.
void draw_match_view(SDL_Surface* surface, MatchState& m, long long tick, const MouseInput& mouse,
                     const DisplaySettings& display, bool pvp = false,
                     const std::function<void(SDL_Surface*)>& labels = {}, const SurvivalCard* survival = nullptr);

// The top-down view: arena floor, candies, bots, fighters, shots and sparks;
// enlarged shots are scaled at graphics quality `quality` (and kept in `pictures`).
void draw_2d_scene(SDL_Surface* surface, const MatchState& m, int quality = 2, PictureCache* pictures = nullptr);
