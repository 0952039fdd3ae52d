/*
 * Runs the fade as a small state machine: a start call picks the direction and resets alpha,
 * update() steps it, and draw() paints it. After a fade-out alpha stays at 255, so draw() keeps
 * covering the surface until start_in() and further updates bring it down.
 */
#include "render/fade_transition.h"

#include <algorithm>

#include "platform/program_values.h"
#include "render/palette.h"
#include "platform/draw.h"

void FadeTransition::start_out() {
    fading_out = true;
    fading_in = false;
    alpha = 0;
}

void FadeTransition::start_in() {
    fading_in = true;
    fading_out = false;
    alpha = 255;
}

bool FadeTransition::update() {
    if (fading_out) {
        // The clamp makes the equality test below come true: 14 steps reach 252, the 15th 255.
        alpha = std::min(255, alpha + 18);
        if (alpha == 255) {
            fading_out = false;
            return true;
        }
    } else if (fading_in) {
        alpha = std::max(0, alpha - 12);
        if (alpha == 0) fading_in = false;
    }
    return false;
}

void FadeTransition::draw(SDL_Surface* surface) const {
    if (alpha <= 0 || !surface) return;
    draw_rect(surface, COL_WHITE.with_alpha(alpha), Rect{0, 0, surface->w, surface->h});
}
