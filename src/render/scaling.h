// Image scaling that trades quality for speed: by the graphics-quality setting,
// or by platform (cheap nearest-neighbour on phones and in the browser).
#pragma once

#include <SDL2/SDL.h>

#include "platform/surface.h"

class PictureCache;

// A scaled copy by graphics quality `quality`: 3 smooth via double size, 2 and
// 1 smooth, 0 nearest-neighbour. A size with w <= 0 or h <= 0 returns an
// unscaled copy.
SurfacePtr gfx_scale(SDL_Surface* surf, int w, int h, int quality);
// A scaled copy, nearest-neighbour when IS_MOBILE, else smooth; absent in, absent out.
SurfacePtr fast_scale(SDL_Surface* surface, int w, int h);

// Draws `src` scaled by `gfx_scale` at `quality` into the rectangle `to` of
// `dst`. Only the part of `to` that lands on `dst` is scaled, so a billboard
// many times the screen's size (right in front of the camera) costs no more
// than the screen.
// With `pictures` the whole scaled picture is kept there for the next frames.
void blit_scaled(SDL_Surface* dst, SDL_Surface* src, const Rect& to, int quality, PictureCache* pictures = nullptr);
