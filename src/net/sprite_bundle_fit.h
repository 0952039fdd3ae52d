// Making a message small enough for the other side to take: a message that
// carries a sprite bundle and would be refused for its size is sent with the
// bundle's largest pictures scaled down until it fits.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "net/framing.h"

// Re-encodes one picture (base64 PNG text) with both sides scaled by `factor`
// (0 < factor < 1, never below one pixel). Absent when the text is not a
// picture it can read. The network layer cannot decode pictures itself, so
// the layer that can hands one of these down.
using PictureShrinker = std::function<std::optional<std::string>(const std::string& picture_b64, double factor)>;

// The keys of a sprite bundle that hold pictures, by art slot index.
inline constexpr std::array<const char*, 6> SPRITE_BUNDLE_SLOTS = {"char", "proj", "super", "hyper", "accessory", "pet"};

// The whole frame for `message` when its body is at most `limit` bytes. When
// it is larger and the message carries a sprite bundle (a map under
// "sprites"), the largest pictures of the bundle are re-encoded smaller with
// `shrink` until the body fits: pictures above a common size come down to
// it, smaller ones keep every pixel, and each is scaled from the picture as
// given. Every other field stays as it was. Absent when the message cannot be
// made to fit (no bundle, no `shrink`, or nothing left to shrink).
std::optional<std::string> frame_within_limit(const nlohmann::json& message, const PictureShrinker& shrink,
                                              std::size_t limit = MAX_MESSAGE_BYTES);
