// The candies of a running match, solo or networked: one appears every
// CANDY_EVERY frames somewhere in the arena while fewer than MAX_LIVE_CANDIES
// lie there, and a fighter who touches one takes its effect.
#pragma once

#include <vector>

#include "combat/player_state.h"
#include "match/match_state.h"

// Spawns the frame's candy when due, moves every candy on, and serves each
// one to every living fighter in reach (both on the same frame when both
// touch it); the local fighter's take plays the candy sound.
void step_candies(MatchState& m, const std::vector<PlayerState*>& fighters, long long tick);
