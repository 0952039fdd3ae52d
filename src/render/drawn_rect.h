// The hand-drawn rectangle outline that gives every panel and button its sketched look.
#pragma once

#include <SDL2/SDL.h>

#include "platform/geometry.h"

// The wobble (-1, 0 or +1) of outline point k of a rectangle at (x, y); the same
// x + y + k always gives the same value, so outlines never flicker.
int drawn_rect_jitter(int x, int y, int k);

// Four open five-point polylines (top, right, bottom, left), each side starting
// at its own wobbled point so the corners do not quite meet. The corner radius
// is accepted for callers' convenience and has no effect: outlines are square.
void draw_drawn_rect(SDL_Surface* surface, Color color, const Rect& rect, int thickness = 2, int border_radius = 0);
