// Small tests on events and steps that many scene rows share.
#pragma once

#include <SDL2/SDL.h>

#include <string_view>

#include "render/movement_input.h"

class GameApp;

inline bool is_key(const SDL_Event& e, SDL_Keycode k) { return e.type == SDL_KEYDOWN && e.key.keysym.sym == k; }
inline bool is_left_press(const SDL_Event& e) {
    return e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT;
}

// The pointers of this frame for a match: the mouse, the fingers and the
// touch-controls setting; `steer` also takes the mouse's horizontal motion
// since the last reading (the 3-D view turns by it).
MouseInput frame_mouse(GameApp& app, bool steer);

// Escape on a plain screen: back to the menu.
void escape_to_menu(GameApp& app, const SDL_Event& e);
// Escape in a two-player scene: the session ends, back to the menu.
void escape_session_to_menu(GameApp& app, const SDL_Event& e);
