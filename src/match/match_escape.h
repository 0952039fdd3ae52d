// What Escape means in a match, solo or networked: once the match is over it
// leaves for the menu; during play it pauses (how a pause is asked for is the
// scene's business: the host pauses both sides, a guest asks the host).
#pragma once

#include "match/match_state.h"

enum class MatchEscape { leave, pause };

inline MatchEscape match_escape(const MatchState& m) { return m.game_over ? MatchEscape::leave : MatchEscape::pause; }
