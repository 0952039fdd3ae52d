// Events the app tests hand to the frame loop, as SDL would make them.
#pragma once

#include <SDL2/SDL.h>

#include "platform/geometry.h"

namespace app_events {

// Fields not set here stay zero, so a handler that reads the scancode or modifiers sees none.
inline SDL_Event key_down(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    return e;
}

// A key press as the keyboard makes it: the key's place (scancode) and its
// symbol (a letter key's is its lower-case letter).
inline SDL_Event scan_down(SDL_Scancode sc, SDL_Keycode sym = SDLK_UNKNOWN) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    if (sym == SDLK_UNKNOWN && sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) sym = 'a' + (sc - SDL_SCANCODE_A);
    e.key.keysym.sym = sym;
    return e;
}

inline SDL_Event text_input(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Cuts text longer than SDL's fixed array and ends it with a zero.
    SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
    return e;
}

inline SDL_Event left_press(Point at) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.x = at.x;
    e.button.y = at.y;
    return e;
}

inline SDL_Event left_release(Point at) {
    // Starts from a press so both carry the same button and position.
    SDL_Event e = left_press(at);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    return e;
}

inline Point centre(const Rect& r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

}  // namespace app_events
