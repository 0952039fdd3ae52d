/*
 * Swaps red and blue in each pixel of a frame and forces alpha to 255; out must have room for w *
 * h * 4 bytes.
 */
#include "platform/canvas_present.h"

#include <cstring>

#include "platform/surface.h"

bool to_canvas_bytes(const SDL_Surface* frame, uint8_t* out) {
    if (!frame || !out || frame->format->format != GAME_PIXEL_FORMAT) return false;
    const int w = frame->w;
    for (int y = 0; y < frame->h; ++y) {
        const uint32_t* src = pixel_row(frame, y);
        uint8_t* dst = out + static_cast<size_t>(y) * w * 4;
        // A plain loop over whole pixels, which the compiler turns into vector code.
        for (int x = 0; x < w; ++x) {
            const uint32_t p = src[x];
            // 0xFF112233 becomes 0xFF332211, which little-endian memory holds as 11 22 33 FF.
            const uint32_t rgba = ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16) | 0xFF000000u;
            std::memcpy(dst + static_cast<size_t>(x) * 4, &rgba, 4);
        }
    }
    return true;
}
