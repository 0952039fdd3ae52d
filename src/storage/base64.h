// Standard base64 text (RFC 4648 alphabet, "=" padding, no line breaks): the
// text form of PNG images and of the browser's copy of the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Encodes bytes as base64 text.
std::string base64_encode(const void* data, size_t size);
inline std::string base64_encode(std::string_view bytes) { return base64_encode(bytes.data(), bytes.size()); }

// Decodes base64 text. Characters outside the alphabet (line breaks, spaces)
// are skipped; what remains must be whole groups of four with "=" padding only
// at the end. Anything else gives absent.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);
