// Owned SDL surfaces and the image operations on them: creation, copies,
// blits, alpha, rotation and the two kinds of scaling.
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>

#include <memory>
#include <vector>

#include "platform/geometry.h"

// Frees a surface together with the software renderer cached on it.
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const;
};

// An owning handle; an empty handle means "no image".
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// The pixel format of every surface the game makes (32-bit with per-pixel alpha).
constexpr Uint32 GAME_PIXEL_FORMAT = SDL_PIXELFORMAT_ARGB8888;

// Row y of a 32-bit surface's pixels (the caller checks the format and bounds).
inline uint32_t* pixel_row(SDL_Surface* s, int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch);
}
inline const uint32_t* pixel_row(const SDL_Surface* s, int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch);
}

// A new w x h image, fully transparent. Sizes below 1 give a 1 x 1 image.
SurfacePtr make_surface(int w, int h);
// A new image filled with one colour.
SurfacePtr make_filled_surface(int w, int h, Color c);
// A deep copy in the game's pixel format (any source format); empty for a null source.
SurfacePtr copy_surface(const SDL_Surface* src);

// SDL_FillRect (a null `r`: the whole clip rectangle), the same pixels, with
// vector stores in the page.
void fill_area(SDL_Surface* dst, const SDL_Rect* r, Uint32 pixel);
// Whole-surface fill without blending (alpha is written as given).
void fill(SDL_Surface* dst, Color c);
// Fill a rectangle without blending.
void fill_rect(SDL_Surface* dst, const Rect& r, Color c);

// Alpha-blended copy of src with its top-left at (x, y). `alpha` scales the
// source's own alpha (255 = as is), which is how whole layers are faded.
void blit(SDL_Surface* dst, SDL_Surface* src, int x, int y, int alpha = 255);
// Where a picture's pixels are, row by row: runs of wholly opaque pixels,
// which a blit copies as they are, and runs of the rest (translucent pixels
// and short gaps), blended pixel by pixel; fully transparent stretches are in
// no run. A picture not in the game's format has none (and `rows` is empty).
struct PictureRuns {
    struct Run {
        int x0 = 0, x1 = 0;  // the columns [x0, x1)
        bool opaque = false;
    };
    std::vector<int> rows;  // h + 1 entries: the index of each row's first run, then the end
    std::vector<Run> runs;
};
PictureRuns visible_runs(const SDL_Surface* s);
// blit at full opacity of a picture whose `runs` (from visible_runs) are
// known: the same pixels, with opaque runs copied and transparent ones skipped.
void blit_runs(SDL_Surface* dst, SDL_Surface* src, int x, int y, const PictureRuns& runs);
// Blit centred on a point.
void blit_centered(SDL_Surface* dst, SDL_Surface* src, double cx, double cy, int alpha = 255);

// Filtered scaling: area averaging when shrinking, bilinear when enlarging.
SurfacePtr smooth_scale(SDL_Surface* src, int w, int h);
// Nearest-neighbour scaling.
SurfacePtr scale_nearest(SDL_Surface* src, int w, int h);
// Rotation by `degrees` counter-clockwise on screen; the result grows to hold
// the whole rotated image and its new corners are transparent.
SurfacePtr rotate(SDL_Surface* src, double degrees);
// Mirror image left-right.
SurfacePtr flip_horizontal(SDL_Surface* src);

// Pixel access for tests and image processing (coordinates outside give transparent).
Color get_pixel(const SDL_Surface* s, int x, int y);
void set_pixel(SDL_Surface* s, int x, int y, Color c);

// The software renderer that draws on this surface (created on first use and
// owned by the surface). Primitive drawing goes through it.
SDL_Renderer* surface_renderer(SDL_Surface* s);
