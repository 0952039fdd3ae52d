// The four built-in presets every database holds: their names, their scripts,
// and the writer that adds any that are missing when the database opens.
#pragma once

#include <array>
#include <string>
#include <string_view>

struct BuiltinPreset {
    std::string_view name;
    std::string_view on_shoot, on_hit, always;
};

inline constexpr std::array<BuiltinPreset, 4> BUILTIN_PRESETS{{
    {"Fire Brawler", "SPREAD SHOT", "STUN PULSE", "NONE"},
    {"Stealth Assassin", "GHOST SHOT", "TELEPORT", "ORBIT SHIELD"},
    {"Tanker Mech", "BOUNCY SHOT", "HEAL ON HIT", "HEAL WAVE"},
    {"Paper Cube", "PAINT TRAIL", "PANIC EXPLODE", "ORBIT SHIELD"},
}};

// The side of each picture of a built-in preset.
inline constexpr int BUILTIN_PRESET_SIDE = 80;

class ProfileDB;

// Adds each built-in preset that has no built-in row of its name: six 80 x 80
// procedural pictures and its scripts, owner 0, is_builtin 1, created now (the
// store's add_builtin_presets, one transaction). Returns false (and changes
// nothing) when the database refuses the write.
bool populate_builtin_presets(ProfileDB& db);

// The preset data text of a built-in preset, freshly painted.
std::string builtin_preset_json(const BuiltinPreset& preset);
