// The overlays drawn over a match or the studio: the pause menu and the
// "press space to start" card before a solo match.
#pragma once

#include <SDL2/SDL.h>

#include "render/button.h"

// The veil, the "GAME PAUSED" panel and the given buttons, each first given
// the frame's pointer for hover.
void draw_pause_menu(SDL_Surface* surface, Point mouse, Button* const* buttons, int count);

// The card shown after FIGHT! until the player starts the match.
void draw_ready_overlay(SDL_Surface* surface, long long tick);
