// The match screen's 2-D pieces: the arena floor, the status strip for the
// local fighter, and the end-of-match overlay with its buttons.
#pragma once

#include <SDL2/SDL.h>

#include "combat/player_state.h"
#include "match/survival_card.h"
#include "platform/geometry.h"
#include "render/smooth_bar.h"

class PictureCache;

// The whole screen's background and on it the arena floor with its 64-pixel
// grid and outline; with `pictures` it is drawn once and copied from there
// while the screen keeps its size.
void draw_arena(SDL_Surface* surface, PictureCache* pictures = nullptr);

// The status strip at the bottom: level, HP, XP, super and hyper bars, kills.
// It advances the eased bars it shows, so it runs exactly once per frame.
void draw_hud(SDL_Surface* surface, const PlayerState& player, HudBars& bars);

// The end-of-match overlay: "DEFEATED" with RETRY and MENU, or (player against
// player) "VICTORY ROYALE" / "PLACED #2" with BACK TO MENU. With a `survival`
// card (the solo match) "DEFEATED" also tells the time survived and the best.
void draw_game_over(SDL_Surface* surface, const PlayerState& player, long long tick, bool pvp = false,
                    const SurvivalCard* survival = nullptr);
// The overlay's button rectangles, where the match tests its clicks.
Rect game_over_retry_rect();
Rect game_over_menu_rect();
Rect game_over_back_rect();
