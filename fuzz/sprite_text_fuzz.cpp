// Sprite text from another player or the cloud copy: base64 PNG decoded with
// its size checks, encoded again, and a sprite bundle holding it made to fit
// a peer's message limit by scaling its pictures down.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "match/picture_shrink.h"
#include "net/sprite_bundle_fit.h"
#include "storage/sprite_codec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The text as the game reads every picture.
    if (SurfacePtr image = b64_to_surface(text)) {
        if (image->w > MAX_DECODED_SIDE || image->h > MAX_DECODED_SIDE) __builtin_trap();
        (void)surface_to_b64(image.get());
    }
    // The same bytes taken as a picture file, as the image service's answers are.
    (void)declared_image_size(data, size);
    (void)image_bytes_to_surface(data, size);
    // A bundle carrying the text in two slots, fitted to a limit small enough
    // that any real picture has to shrink.
    nlohmann::json message = {{"type", "sprites"}, {"name", "Fuzz"},
                              {"sprites", {{"char", text}, {"pet", text}, {"proj", 7}}}};
    (void)frame_within_limit(message, shrink_b64_picture, 256 + size / 2);
    return 0;
}
