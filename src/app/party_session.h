// The party's shared rules: what a party mode sets when the party starts,
// and reading the other player's character from a sprite bundle.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/surface.h"

struct AppState;

// `selected_mode` takes the party mode; modes 2 and 3 play player against
// player, mode 4 together against the bots, modes 0 and 1 keep the flags.
void apply_party_mode(AppState& st, int party_mode);

// The bundle's "char" picture scaled smoothly to 44 x 44, or empty when the
// bundle has none that decodes.
SurfacePtr party_char_from_bundle(const nlohmann::json& bundle);

// A fresh studio for the drawing phase, showing `message` for 240 frames.
void open_party_studio(AppState& st, const std::string& message);
