// The solo match as the profile session sees it: a match built from the loaded
// profile's art, scripts, items and opponents, and a step's rewards paid (dust
// requests for kills and level-ups, the Art Pass award when the fighter dies).
#pragma once

#include "app/app_state.h"
#include "match/solo_match.h"

// The loaded profile's fighter: name, level, play images, scripts and the
// items it carries (equipped and owned); no opponents.
SoloSetup own_fighter_setup(const AppState& st);
// A fresh match for the loaded profile (works without one, with plain defaults).
void begin_solo_match(AppState& st, bool against_world);
// Books the time the fighter of the finished match survived against the
// profile's best and sets the match's end card (without a profile: no best).
void book_survival(AppState& st);
// Requests the step's Vorivo Duvu awards (only with a game serial) and books
// the match (its Art Pass award and its survival time) when the fighter died.
void pay_solo_step(AppState& st, const SoloStepResult& result);
