// The six drawable images of a profile, by index. The names key the stored
// drawings, the preset data and the sprite bundle.
#pragma once

#include <array>
#include <optional>
#include <string_view>

inline constexpr std::array<std::string_view, 6> ART_SLOT_NAMES{"char", "proj", "super", "hyper", "accessory", "pet"};

// The index of a slot name, or absent.
inline std::optional<int> art_slot_index(std::string_view name) {
    for (size_t i = 0; i < ART_SLOT_NAMES.size(); ++i) {
        if (ART_SLOT_NAMES[i] == name) return static_cast<int>(i);
    }
    return std::nullopt;
}
