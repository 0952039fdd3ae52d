/*
 * Paints and stores the built-in presets a database lacks. For each missing name the pictures are
 * drawn on temporary surfaces, encoded as text and packed with the three scripts into one JSON
 * string, which is inserted as a row. A name already present as a built-in is skipped before any
 * painting, so opening a complete database costs only the lookups.
 */
#include "studio/builtin_presets.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "platform/surface.h"
#include "storage/sprite_codec.h"
#include "storage/sql_statement.h"
#include "storage/art_slots.h"
#include "storage/preset_data.h"
#include "studio/procedural_preset.h"

namespace {
double preset_clock_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
}  // namespace

std::string builtin_preset_json(const BuiltinPreset& preset) {
    std::map<int, SurfacePtr> owned;
    std::map<int, SDL_Surface*> pictures;
    for (int i = 0; i < 6; ++i) {
        // The map owns the surfaces while pictures lends plain pointers to the painter, so owned
        // must live until the encoding below is done.
        owned[i] = make_surface(BUILTIN_PRESET_SIDE, BUILTIN_PRESET_SIDE);
        pictures[i] = owned[i].get();
    }
    preset_art::generate_ai_preset(preset.name, pictures);
    PresetData data;
    for (int i = 0; i < 6; ++i) {
        // A picture that cannot be encoded is left out; the preset keeps its others.
        if (auto text = surface_to_b64(pictures[i])) data.images[std::string(ART_SLOT_NAMES[i])] = *text;
    }
    data.scripts = std::vector<std::pair<std::string, std::string>>{
        {"ON SHOOT", std::string(preset.on_shoot)},
        {"ON HIT", std::string(preset.on_hit)},
        {"ALWAYS", std::string(preset.always)},
    };
    return preset_data_to_json(data);
}

bool populate_builtin_presets(sqlite3* con) {
    if (!con) return false;
    try {
        // Checks and inserts in one write transaction, so two copies of the game
        // opening the same file never both add a preset.
        sql_exec(con, "BEGIN IMMEDIATE");
        try {
            for (const BuiltinPreset& preset : BUILTIN_PRESETS) {
                SqlStatement check(con, "SELECT 1 FROM presets WHERE name = ? AND is_builtin = 1 LIMIT 1");
                check.bind(1, preset.name);
                if (check.step()) continue;
                SqlStatement insert(con,
                                    "INSERT INTO presets (profile_id, name, is_builtin, data_json, created_at) "
                                    "VALUES (0, ?, 1, ?, ?)");
                insert.bind(1, preset.name).bind(2, builtin_preset_json(preset)).bind(3, preset_clock_seconds());
                insert.run();
            }
            sql_exec(con, "COMMIT");
        } catch (...) {
            // SQLite ends the transaction by itself on some errors, and a second ROLLBACK would
            // then fail. The plain sqlite3_exec does not throw, so the first error is the one
            // passed on and reported.
            if (!sqlite3_get_autocommit(con)) sqlite3_exec(con, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        return true;
    } catch (const std::exception& e) {
        std::printf("[Inkclash] Could not add the built-in presets: %s\n", e.what());
        std::fflush(stdout);
        return false;
    }
}
