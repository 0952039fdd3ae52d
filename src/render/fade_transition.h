// The white fade between scenes: out to white over 15 frames, then in over 22.
#pragma once

#include <SDL2/SDL.h>

struct FadeTransition {
    int alpha = 0;  // 0..255
    bool fading_out = false;
    bool fading_in = false;

    void start_out();
    void start_in();
    // One frame; true exactly on the frame the fade-out completes ("done").
    bool update();
    // White over the whole surface at opacity `alpha`.
    void draw(SDL_Surface* surface) const;
    bool active() const { return fading_out || fading_in; }
};
