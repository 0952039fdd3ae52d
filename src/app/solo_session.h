// The solo match as the profile session sees it: a match built from the loaded
// profile's art, scripts, items and opponents, and a step's rewards paid (dust
// requests for kills and level-ups, the Art Pass award when the fighter dies).
#pragma once

#include "app/app_state.h"
#include "match/solo_match.h"

// A fresh match for the loaded profile (works without one, with plain defaults).
void begin_solo_match(AppState& st, bool against_world);
// Requests the step's Vorivo Duvu awards (only with a game serial) and books
// the match when the fighter died.
void pay_solo_step(AppState& st, const SoloStepResult& result);
