// The overlays drawn over a match or the studio: the pause menu and the
// "press space to start" card before a solo match, which also shows the
// player's controls.
#pragma once

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "render/button.h"
#include "render/key_bindings.h"

// The veil, the "GAME PAUSED" panel and the given buttons, each first given
// the frame's pointer for hover.
void draw_pause_menu(SDL_Surface* surface, Point mouse, Button* const* buttons, int count);

// What the ready card shows besides its call to start.
struct ReadyCard {
    KeyBindings keys;            // the player's keys
    bool pad_connected = false;  // a gamepad plays: its buttons are shown too
    bool first_match = false;    // the profile's first match: a line on the bots to watch
};

// One line of the card's controls table: the action, its keys and mouse, its
// gamepad control.
struct ControlLine {
    std::string action, keys, pad;
};
// The controls table: move, aim, fire, super, hypercharge, music box, pause.
std::vector<ControlLine> ready_control_lines(const KeyBindings& keys);
// The first match's line on what bombers and doctors do.
inline constexpr const char* FIRST_MATCH_TIP =
    "Watch out: red bombers run at you and explode; green doctors keep away and heal the other bots.";

// The card shown after FIGHT! until the player starts the match; returns the
// panel's rectangle.
Rect draw_ready_overlay(SDL_Surface* surface, long long tick, const ReadyCard& card = {});
