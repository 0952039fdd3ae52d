/*
 * Simulates a burst of sparks that the constructor scatters, update moves and ages, and draw shows
 * while they have life left. Spent sparks stay in the vector.
 */
#include "combat/particle.h"

#include <algorithm>
#include <cmath>

#include "platform/game_random.h"
#include "platform/num.h"
#include "platform/draw.h"

Particle::Particle(double x, double y, Color color, int count) {
    GameRandom& rng = game_random();
    // A negative count cast straight to size_t would ask for an enormous reserve; clamped, it
    // gives an empty burst.
    sparks.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const double a = rng.uniform(0.0, num::TAU);
        const double s = rng.uniform(1.5, 4.5);
        const int life = rng.randint(10, 25);
        sparks.push_back(Spark{x, y, std::cos(a) * s, std::sin(a) * s, life, color});
    }
}

void Particle::update() {
    bool any = false;
    for (Spark& s : sparks) {
        s.x += s.vx;
        s.y += s.vy;
        s.life -= 1;
        s.vx *= 0.96;
        s.vy *= 0.96;
        if (s.life > 0) any = true;
    }
    // A burst without sparks goes dead on its first update.
    alive = any;
}

void Particle::draw(SDL_Surface* surface) const {
    if (!surface) return;
    for (const Spark& s : sparks) {
        if (s.life <= 0) continue;
        // Life 25 gives radius 5, life 5 gives 1.
        const int r = std::max(1, s.life / 6 + 1);
        draw_circle(surface, s.color, Vec2{double(num::trunc_int(s.x)), double(num::trunc_int(s.y))}, r);
    }
}
