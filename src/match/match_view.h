// The match as the player sees it, in drawing order: the arena and everything
// on it, the HUD, the touch controls and, once it is over, the end overlay.
#pragma once

#include <SDL2/SDL.h>

#include "match/match_state.h"
#include "render/movement_input.h"

// `pvp` selects the player-against-player end overlay.
void draw_match_view(SDL_Surface* surface, MatchState& m, long long tick, const MouseInput& mouse, bool pvp = false);
