/*
 * Gathers the ids and names in one query, then walks that list to load and scale each profile's
 * drawings, so the select has ended before load_art uses the same database.
 */
#include "match/world_opponents.h"

#include <cstdio>
#include <utility>

#include "combat/tuning.h"
#include "storage/profile_db.h"
#include "storage/sql_statement.h"

std::vector<WorldOpponent> get_world_opponents(ProfileDB& db, int current_pid) {
    // Declared outside the try, so rows read before an SqlError are kept and still become
    // opponents.
    std::vector<std::pair<int, std::string>> profiles;
    if (db.con) {
        try {
            SqlStatement st(db.con, "SELECT id, name FROM profiles WHERE id != ? ORDER BY id");
            st.bind(1, current_pid);
            while (st.step()) profiles.emplace_back(static_cast<int>(st.int_at(0)), st.text_at(1));
        } catch (const SqlError& e) {
            // A match without world opponents still plays, with ordinary bots.
            std::printf("[Inkclash] Could not read the opponent profiles: %s\n", e.what());
        }
    }
    std::vector<WorldOpponent> out;
    out.reserve(profiles.size());
    for (auto& [id, name] : profiles) {
        WorldOpponent o;
        o.name = std::move(name);
        // A missing drawing leaves its pointer empty; the opponent is listed all the same.
        if (SurfacePtr c = db.load_art(id, "char")) o.char_art = smooth_scale(c.get(), DRAW_SPRITE_SIZE, DRAW_SPRITE_SIZE);
        if (SurfacePtr p = db.load_art(id, "proj")) o.proj_art = smooth_scale(p.get(), DRAW_PROJ_SIZE, DRAW_PROJ_SIZE);
        out.push_back(std::move(o));
    }
    return out;
}
