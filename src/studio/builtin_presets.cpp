/*
 * Paints the built-in presets and hands them to the database. The names go in first, and the
 * database calls back for the data text of those it lacks, so the costly painting is skipped for
 * presets already stored.
 */
#include "studio/builtin_presets.h"

#include <map>
#include <string>
#include <vector>

#include "platform/surface.h"
#include "storage/sprite_codec.h"
#include "storage/profile_db.h"
#include "storage/art_slots.h"
#include "storage/preset_data.h"
#include "studio/procedural_preset.h"

std::string builtin_preset_json(const BuiltinPreset& preset) {
    // Owns the six surfaces until the function returns; `pictures` only lends their raw pointers
    // to the painter and the encoder.
    std::map<int, SurfacePtr> owned;
    std::map<int, SDL_Surface*> pictures;
    for (int i = 0; i < 6; ++i) {
        owned[i] = make_surface(BUILTIN_PRESET_SIDE, BUILTIN_PRESET_SIDE);
        pictures[i] = owned[i].get();
    }
    preset_art::generate_ai_preset(preset.name, pictures);
    PresetData data;
    for (int i = 0; i < 6; ++i) {
        // A picture that fails to encode is left out of the data, and the rest of the preset is
        // still written.
        if (auto text = surface_to_b64(pictures[i])) data.images[std::string(ART_SLOT_NAMES[i])] = *text;
    }
    data.scripts = std::vector<std::pair<std::string, std::string>>{
        {"ON SHOOT", std::string(preset.on_shoot)},
        {"ON HIT", std::string(preset.on_hit)},
        {"ALWAYS", std::string(preset.always)},
    };
    return preset_data_to_json(data);
}

bool populate_builtin_presets(ProfileDB& db) {
    std::vector<std::string> names;
    for (const BuiltinPreset& preset : BUILTIN_PRESETS) names.emplace_back(preset.name);
    return db.add_builtin_presets(names, [](const std::string& name) {
        for (const BuiltinPreset& preset : BUILTIN_PRESETS) {
            if (preset.name == name) return builtin_preset_json(preset);
        }
        return std::string();
    });
}
