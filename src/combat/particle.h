// A short burst of sparks marking a hit, a kill, a pick-up or a script effect.
// It lives until its last spark has run out (at most 25 frames).
#pragma once

#include <SDL2/SDL.h>

#include <vector>

#include "platform/geometry.h"

class Particle {
public:
    // One spark: position, velocity, frames of life left and colour.
    struct Spark {
        double x, y, vx, vy;
        int life;
        Color color;
    };

    // `count` sparks from (x, y) in random directions at 1.5..4.5 pixels per
    // frame, each living 10..25 frames.
    Particle(double x, double y, Color color, int count = 8);

    // Moves every spark, slows it by 4 % and ages it; the burst stays alive
    // while any spark has life left.
    void update();
    // Every live spark as a dot that shrinks with its life.
    void draw(SDL_Surface* surface) const;

    std::vector<Spark> sparks;
    bool alive = true;
};
