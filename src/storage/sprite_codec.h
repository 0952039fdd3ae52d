// The one text form of an image: PNG bytes written as standard base64 text.
// Drawings, presets, peer messages and the cloud copy all carry images this way.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/surface.h"

// Images whose declared width or height is above this are refused unread.
inline constexpr int MAX_DECODED_SIDE = 2048;

// The image as base64 PNG text (RGBA when it has per-pixel alpha, else RGB);
// absent for an absent image or when encoding fails.
std::optional<std::string> surface_to_b64(const SDL_Surface* image);

// A new image in the game's pixel format with per-pixel alpha, or absent for
// absent or empty text, text that is not base64, bytes that are not a PNG (or
// JPEG) image (a PNG whose chunks run past its end is not one), and images
// declaring a side above MAX_DECODED_SIDE. Characters outside the base64
// alphabet (line breaks) are skipped. Needs no window.
SurfacePtr b64_to_surface(std::string_view text);
SurfacePtr b64_to_surface(const std::optional<std::string>& text);
inline SurfacePtr b64_to_surface(const std::string& text) { return b64_to_surface(std::string_view(text)); }
inline SurfacePtr b64_to_surface(const char* text) { return b64_to_surface(std::string_view(text ? text : "")); }

// Decodes image bytes the same way (PNG or JPEG, size checked first).
SurfacePtr image_bytes_to_surface(const uint8_t* data, size_t size);

// The width and height a PNG or JPEG file's header declares, read without
// decoding; absent for other or broken data.
std::optional<std::pair<int, int>> declared_image_size(const uint8_t* data, size_t size);
