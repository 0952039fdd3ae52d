// The local fighter's input for one step: keyboard and mouse, replaced where
// the touch controls are in use.
#pragma once

#include <SDL2/SDL.h>

#include "combat/player_state.h"
#include "match/solo_match.h"
#include "render/movement_input.h"

// `keys` is SDL's keyboard state (null: nothing held). In the 3-D view
// (`view_3d`) the mouse turns `player` (its facing is updated here).
FighterInput read_fighter_input(const Uint8* keys, PlayerState& player, const MouseInput& mouse, bool view_3d);
