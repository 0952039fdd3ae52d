#include "render/scaling.h"

#include "platform/program_values.h"
#include "render/palette.h"

SurfacePtr gfx_scale(SDL_Surface* surf, int w, int h) {
    if (!surf) return nullptr;
    if (w <= 0 || h <= 0) return copy_surface(surf);
    switch (graphics_quality) {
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
