/*
 * Scales a finger's 0..1 position by the host's own screen surface.
 */
#include "platform/frame_host.h"

#include "platform/num.h"

Point FrameHost::finger_position(double nx, double ny) {
    SDL_Surface* s = screen();
    return Point{num::trunc_int(nx * s->w), num::trunc_int(ny * s->h)};
}
