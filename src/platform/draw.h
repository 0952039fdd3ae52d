// The 2-D drawing primitives on surfaces. Colours with alpha 255 are written
// as they are; colours with a lower alpha are blended over what is there.
#pragma once

#include <SDL2/SDL.h>

#include <vector>

#include "platform/geometry.h"

// A straight line of the given width (width < 1 draws nothing).
void draw_line(SDL_Surface* s, Color c, Vec2 a, Vec2 b, int width = 1);
// An open polyline through the points, each segment `width` wide, with round joints.
void draw_lines(SDL_Surface* s, Color c, const std::vector<Vec2>& points, int width = 1);

// A circle: filled when width is 0, else a ring `width` pixels thick.
void draw_circle(SDL_Surface* s, Color c, Vec2 center, double radius, int width = 0);
// An ellipse inside the rectangle: filled when width is 0, else a ring.
void draw_ellipse(SDL_Surface* s, Color c, const Rect& bounds, int width = 0);
// A polygon: filled when width is 0, else its closed outline.
void draw_polygon(SDL_Surface* s, Color c, const std::vector<Vec2>& points, int width = 0);
// A rectangle, optionally with rounded corners: filled when width is 0, else its outline.
void draw_rect(SDL_Surface* s, Color c, const Rect& r, int width = 0, int radius = 0);

// Whether drawing keeps what it works out for reuse: the shapes of filled
// circles and rounded boxes, rendered text and scaled pictures. On unless
// switched off; a frame looks the same either way (the tests compare both).
void set_drawing_caches_enabled(bool on);
bool drawing_caches_enabled();
