/*
 * Decides whether a profile's two stored drawings count as drawn, by looking at the alpha of their
 * pixels and stopping at the first drawing that fails.
 */
#include "app/locker_rule.h"

#include "platform/surface.h"
#include "storage/profile_db.h"

bool has_opaque_pixel(SDL_Surface* image) {
    if (!image) return false;
    // RGBA32 fixes the byte order, so alpha is byte 3 of each pixel whatever format came in.
    SurfacePtr rgba(SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGBA32, 0));
    if (!rgba || SDL_LockSurface(rgba.get()) != 0) return true;  // the test itself failed: count it as drawn
    bool found = false;
    for (int y = 0; y < rgba->h && !found; ++y) {
        // Rows are stepped by pitch, which may exceed w * 4.
        const Uint8* row = static_cast<const Uint8*>(rgba->pixels) + static_cast<ptrdiff_t>(y) * rgba->pitch;
        for (int x = 0; x < rgba->w; ++x) {
            if (row[x * 4 + 3] > 127) {
                found = true;
                break;
            }
        }
    }
    SDL_UnlockSurface(rgba.get());
    return found;
}

bool locker_complete(ProfileDB& db, int pid) {
    for (const char* slot : {"char", "proj"}) {
        SurfacePtr art = db.load_art(pid, slot);
        if (!art || !has_opaque_pixel(art.get())) return false;
    }
    return true;
}
