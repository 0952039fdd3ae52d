/*
 * Builds the opponent list by taking each profile row the database gives, moving out its name and
 * loading its two drawings by id, scaled to in-game size.
 */
#include "match/world_opponents.h"

#include <utility>

#include "combat/tuning.h"
#include "storage/profile_db.h"

std::vector<WorldOpponent> get_world_opponents(ProfileDB& db, int current_pid) {
    // A match without world opponents still plays, with ordinary bots.
    std::vector<ProfileRow> profiles = db.list_other_profiles(current_pid);
    std::vector<WorldOpponent> out;
    out.reserve(profiles.size());
    for (ProfileRow& row : profiles) {
        WorldOpponent o;
        o.name = std::move(row.name);
        const int id = row.id;
        // A profile without this drawing still joins the list, with the image left empty.
        if (SurfacePtr c = db.load_art(id, "char")) o.char_art = smooth_scale(c.get(), DRAW_SPRITE_SIZE, DRAW_SPRITE_SIZE);
        if (SurfacePtr p = db.load_art(id, "proj")) o.proj_art = smooth_scale(p.get(), DRAW_PROJ_SIZE, DRAW_PROJ_SIZE);
        out.push_back(std::move(o));
    }
    return out;
}
