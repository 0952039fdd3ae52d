/*
 * Produces scaled copies of pictures and draws a picture scaled into a rectangle of another
 * surface. The drawing path clips the rectangle to the destination, then either scales the whole
 * source, through the picture cache when one is given, or cuts out the source part that shows and
 * scales just that. The same quality value is handed on in both cases.
 */
#include "render/scaling.h"

#include <algorithm>
#include <cmath>

#include "platform/program_values.h"
#include "render/palette.h"
#include "render/picture_cache.h"

SurfacePtr gfx_scale(SDL_Surface* surf, int w, int h, int quality) {
    if (!surf) return nullptr;
    if (w <= 0 || h <= 0) return copy_surface(surf);
    switch (quality) {
        case 3: {
            SurfacePtr big = smooth_scale(surf, 2 * w, 2 * h);
            return smooth_scale(big.get(), w, h);
        }
        case 2:
        case 1: return smooth_scale(surf, w, h);
        default: return scale_nearest(surf, w, h);
    }
}

SurfacePtr fast_scale(SDL_Surface* surface, int w, int h) {
    if (!surface) return nullptr;
    if (w <= 0 || h <= 0) return copy_surface(surface);
    return IS_MOBILE ? scale_nearest(surface, w, h) : smooth_scale(surface, w, h);
}

void blit_scaled(SDL_Surface* dst, SDL_Surface* src, const Rect& to, int quality, PictureCache* pictures) {
    if (!dst || !src || to.w <= 0 || to.h <= 0 || src->w <= 0 || src->h <= 0) return;
    const int vx0 = std::max(to.x, 0), vy0 = std::max(to.y, 0);
    const int vx1 = std::min(to.right(), dst->w), vy1 = std::min(to.bottom(), dst->h);
    if (vx0 >= vx1 || vy0 >= vy1) return;
    const long long visible = static_cast<long long>(vx1 - vx0) * (vy1 - vy0);
    // Up to half of the target may be off screen here: 300 x 200 with 150 columns visible gives
    // 60000 <= 2 * 30000. The products are long long because the area of a very large target can
    // pass the int range.
    if (static_cast<long long>(to.w) * to.h <= 2 * visible) {
        // Mostly on screen: scale the whole picture.
        if (pictures) {
            if (SDL_Surface* kept = pictures->scaled(src, to.w, to.h, quality)) pictures->draw(dst, kept, to.x, to.y);
            return;
        }
        SurfacePtr scaled = gfx_scale(src, to.w, to.h, quality);
        if (scaled) blit(dst, scaled.get(), to.x, to.y);
        return;
    }
    // The source columns and rows that reach the visible part, one spare on each side.
    const double fx = static_cast<double>(to.w) / src->w, fy = static_cast<double>(to.h) / src->h;
    // With to.x = -900, to.w = 1000 and a 100-wide source, fx is 10 and the first visible column
    // is 900 / 10 = 90, so sx0 is 89 with the spare one.
    const int sx0 = std::max(0, static_cast<int>(std::floor((vx0 - to.x) / fx)) - 1);
    const int sy0 = std::max(0, static_cast<int>(std::floor((vy0 - to.y) / fy)) - 1);
    const int sx1 = std::min(src->w, static_cast<int>(std::ceil((vx1 - to.x) / fx)) + 1);
    const int sy1 = std::min(src->h, static_cast<int>(std::ceil((vy1 - to.y) / fy)) + 1);
    if (sx0 >= sx1 || sy0 >= sy1) return;
    SurfacePtr crop = make_surface(sx1 - sx0, sy1 - sy0);
    if (!crop) return;
    SDL_Rect from{sx0, sy0, sx1 - sx0, sy1 - sy0};
    // With blending off the crop receives the source pixels with their alpha unchanged. The source
    // is left in blend mode afterwards.
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(src, &from, crop.get(), nullptr);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
    // Each edge is rounded from the source grid and the size is their difference, so the crop
    // lands where the whole picture would put it. In the example above, left is -900 + 890 = -10.
    const int left = to.x + static_cast<int>(std::lround(sx0 * fx));
    const int top = to.y + static_cast<int>(std::lround(sy0 * fy));
    const int right = to.x + static_cast<int>(std::lround(sx1 * fx));
    const int bottom = to.y + static_cast<int>(std::lround(sy1 * fy));
    SurfacePtr scaled = gfx_scale(crop.get(), right - left, bottom - top, quality);
    if (scaled) blit(dst, scaled.get(), left, top);
}
