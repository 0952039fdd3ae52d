// The busiest field a match shows, for measuring frames: two fighters in
// their drawings, six bots (plain, bomber and doctor, one in a world
// opponent's drawing), 300 shots of every kind (drawn, enlarged super and
// hyper, plain, the bots', music boxes and cursor hats), 64 bursts of 14
// sparks (a bot-kill burst each) and three candies. The frame benchmark and
// the page's frame measurement both play it, filled again every ten frames.
#pragma once

#include "match/match_state.h"
#include "platform/surface.h"

// A drawing `side` pixels square: a filled blob in `c` with an outline and a
// stroke across.
SurfacePtr field_blob(int side, Color c);

// Drawings for every art slot of both fighters: a blob at the slot's play
// size, in art slot order.
struct HeavyFieldArt {
    SurfacePtr own[6], other[6];
    HeavyFieldArt();
};

// A solo match set up as the field (the fighters never die); `art` must
// outlive the match.
void start_heavy_field(MatchState& m, const HeavyFieldArt& art);

// Puts the field's fighters, bots, shots, sparks and candies back as they
// are in `start` (a match made by start_heavy_field).
void refill_heavy_field(MatchState& m, const MatchState& start);

// The field is filled again on every step whose number leaves this remainder by 10.
inline bool heavy_field_refill_due(long long step) { return step % 10 == 1; }
