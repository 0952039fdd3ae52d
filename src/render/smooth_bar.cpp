/*
 * Eases the shown value toward its target: 0, 0.08, 0.1536 for target 1.
 */
#include "render/smooth_bar.h"

#include "render/lerp.h"

void SmoothBar::update(double target, double speed) { display = ui::lerp(display, target, speed); }
