// The solo match: its set-up, the per-frame step in its fixed order, the kill
// rewards it reports, and the in-match key and click actions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "combat/fighter_scripts.h"
#include "match/match_state.h"

// What a fresh match is built from: the fighter's name, level, art and
// scripts, its usable items and (against the world) the opponents.
struct SoloSetup {
    std::string name;
    int ap_level = 1;
    SDL_Surface* d_char = nullptr;
    SDL_Surface* d_proj = nullptr;
    SDL_Surface* d_super = nullptr;
    SDL_Surface* d_hyper = nullptr;
    SDL_Surface* d_accessory = nullptr;
    SDL_Surface* d_pet = nullptr;
    std::optional<ActiveScripts> active_scripts;
    std::vector<std::string> active_items;  // equipped and owned, in equipped order
    std::vector<WorldOpponent> opponents;   // empty: plain bots
};

// The fighter's input for one step.
struct FighterInput {
    double dx = 0.0, dy = 0.0;
    double facing = 0.0;
    bool shoot = false;
    bool super = false;
    bool hyper = false;
};

// What a step asks of the profile session: Vorivo Duvu awards to request, in
// order (0.5 a kill, 10.0 a match level gained), and whether the fighter died
// (the match's one Art Pass award is due).
struct SoloStepResult {
    std::vector<double> dust_awards;
    int kills = 0;
    bool fighter_died = false;
};

// The HUD's eased bars start afresh with every match.
void reset_hud_bars(HudBars& hud);

// Builds a fresh match: the fighter in the screen's centre, six bots at random
// spots of the bot area (wearing the opponents' art when there are any).
void start_solo_game(MatchState& m, SoloSetup setup);

// One step of a running match (not paused, not over, with a fighter). `tick`
// is the global frame counter (candies come on its multiples of 600).
SoloStepResult solo_step(MatchState& m, const FighterInput& input, long long tick, bool enemies_frozen);

// Space and H: one extra fighter step firing the super (or hyper) if charged.
void solo_fire_super(MatchState& m);
void solo_fire_hyper(MatchState& m);
// A left click: one extra fighter step with the trigger held.
void solo_click_fire(MatchState& m);
// E: throws a music box when the fighter carries one and its cooldown is over.
// Returns whether one was thrown.
bool solo_throw_music_box(MatchState& m);

// A candy's effect on a fighter, with its pop-up text.
void apply_candy(PlayerState& p, const Candy& c);

// The music box's and the cursor hat's bursts on the bots around (x, y).
void music_box_burst(std::vector<Bot>& bots, double x, double y);
void cursor_hat_burst(std::vector<Bot>& bots, double x, double y);
