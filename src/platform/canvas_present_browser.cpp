#include "platform/canvas_present.h"

#include <emscripten.h>

#include <vector>

bool present_on_canvas(const SDL_Surface* frame) {
    if (!frame) return false;
    // The image data lives here; the page wraps these bytes in an ImageData
    // once (again when the program's memory grows and moves) and hands that
    // to the canvas every frame.
    static std::vector<uint8_t> bytes;
    bytes.resize(static_cast<size_t>(frame->w) * frame->h * 4);
    if (!to_canvas_bytes(frame, bytes.data())) return false;
    // clang-format off
    return EM_ASM_INT({
        var canvas = Module['canvas'];
        if (!canvas || canvas.width !== $1 || canvas.height !== $2) return 0;
        var shown = Module['inkclashCanvas'] || (Module['inkclashCanvas'] = {});
        if (shown.canvas !== canvas) {
            shown.canvas = canvas;
            shown.ctx = canvas.getContext('2d');
            shown.image = null;
        }
        if (!shown.ctx) return 0;
        if (!shown.image || shown.buffer !== HEAPU8.buffer || shown.at !== $0 || shown.w !== $1 || shown.h !== $2) {
            shown.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, $0, $1 * $2 * 4), $1, $2);
            shown.buffer = HEAPU8.buffer;
            shown.at = $0;
            shown.w = $1;
            shown.h = $2;
        }
        shown.ctx.putImageData(shown.image, 0, 0);
        return 1;
    }, bytes.data(), frame->w, frame->h) != 0;
    // clang-format on
}
