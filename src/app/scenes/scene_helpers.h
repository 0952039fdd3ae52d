// Small tests on events and steps that many scene rows share.
#pragma once

#include <SDL2/SDL.h>

#include <string_view>

#include "render/key_bindings.h"
#include "render/movement_input.h"

class GameApp;
struct AppState;

inline bool is_key(const SDL_Event& e, SDL_Keycode k) { return e.type == SDL_KEYDOWN && e.key.keysym.sym == k; }
inline bool is_left_press(const SDL_Event& e) {
    return e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT;
}

// The pointers of this frame for a match: the mouse, the fingers and the
// touch-controls setting; `steer` also takes the mouse's horizontal motion
// since the last reading (the 3-D view turns by it).
MouseInput frame_mouse(GameApp& app, bool steer);

// Whether `e` presses a key of the action (the player's keys) or the playing
// gamepad's button for it.
bool action_pressed(const AppState& st, const SDL_Event& e, GameAction a);
// Whether a key of the action or its gamepad button is held now.
bool action_held(GameApp& app, GameAction a);
// Whether the playing gamepad's button for the action is held now.
bool pad_action_held(const GameApp& app, GameAction a);

// Escape on a plain screen: back to the menu.
void escape_to_menu(GameApp& app, const SDL_Event& e);
// Escape in a two-player scene: the session ends, back to the menu.
void escape_session_to_menu(GameApp& app, const SDL_Event& e);
