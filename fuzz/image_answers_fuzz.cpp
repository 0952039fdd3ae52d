// The image service's answer to a generation request: the first image's
// base64 text taken from the JSON, then decoded as every picture is.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "online/image_service_client.h"
#include "storage/sprite_codec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<std::string> b64 = first_image_b64(body, error);
    if (b64.has_value() == error.empty() ? false : true) {
        // Either an image text or a reason, never both or neither.
        if (b64 && !error.empty()) __builtin_trap();
        if (!b64 && error.empty()) __builtin_trap();
    }
    if (b64) (void)b64_to_surface(*b64);
    return 0;
}
