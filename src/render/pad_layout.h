// The gamepad's fixed layout: the left stick moves, the right stick aims, the
// right trigger fires, the shoulders fire the super and the hypercharge, Y
// throws the music box and Start pauses. Outside a running match the left
// stick and the D-pad move the pointer, A clicks and B is Escape.
#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <string_view>

#include "render/key_bindings.h"

inline constexpr SDL_GameControllerButton PAD_CLICK = SDL_CONTROLLER_BUTTON_A;
inline constexpr SDL_GameControllerButton PAD_BACK = SDL_CONTROLLER_BUTTON_B;
inline constexpr SDL_GameControllerButton PAD_START = SDL_CONTROLLER_BUTTON_START;
// A stick or trigger counts from this far out (of 1), so a resting stick that
// is a little off its centre does nothing.
inline constexpr double PAD_DEAD_ZONE = 0.25;
// The right trigger fires from half way down.
inline constexpr double PAD_TRIGGER_PRESSED = 0.5;

// The button that does an action, if one does (the moves are the left stick).
constexpr std::optional<SDL_GameControllerButton> pad_button(GameAction a) {
    switch (a) {
        case GameAction::super: return SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
        case GameAction::hyper: return SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
        case GameAction::music_box: return SDL_CONTROLLER_BUTTON_Y;
        case GameAction::pause: return SDL_CONTROLLER_BUTTON_START;
        default: return std::nullopt;
    }
}

// How the game names the pad's control of an action ("RB", "Left stick").
constexpr std::string_view pad_label(GameAction a) {
    switch (a) {
        case GameAction::super: return "RB";
        case GameAction::hyper: return "LB";
        case GameAction::music_box: return "Y";
        case GameAction::pause: return "Start";
        default: return "Left stick";
    }
}

// Whether `e` is a press of the pad button that does the action.
inline bool pad_pressed(const SDL_Event& e, GameAction a) {
    const auto b = pad_button(a);
    return b && e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == *b;
}

// Whether `e` is a press of a given pad button.
inline bool pad_button_pressed(const SDL_Event& e, SDL_GameControllerButton b) {
    return e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == b;
}
