// Helpers for the screen tests: made-up input events and pixel searches on a
// rendered frame.
#pragma once

#include <SDL2/SDL.h>

#include <cstring>
#include <functional>

#include "platform/geometry.h"
#include "platform/surface.h"

inline SDL_Event left_click(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
}

inline SDL_Event left_click(Point p) { return left_click(p.x, p.y); }

inline SDL_Event key_down(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = k;
    return e;
}

// What SDL delivers for typed characters (at most 31 bytes of UTF-8).
inline SDL_Event typed(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

// How many pixels inside `area` satisfy `pred`.
inline int count_pixels(const SDL_Surface* s, const Rect& area, const std::function<bool(Color)>& pred) {
    int n = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            if (pred(get_pixel(s, x, y))) ++n;
    return n;
}

inline int count_colour(const SDL_Surface* s, const Rect& area, Color c) {
    return count_pixels(s, area, [c](Color p) { return p.r == c.r && p.g == c.g && p.b == c.b; });
}

// Pixels close to a colour (anti-aliased text is only near its colour at its core).
inline int count_near(const SDL_Surface* s, const Rect& area, Color c, int tolerance = 30) {
    return count_pixels(s, area, [c, tolerance](Color p) {
        return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
    });
}
