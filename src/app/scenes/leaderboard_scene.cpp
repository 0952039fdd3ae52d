/*
 * Draws the leaderboard from the local database together with the latest online copy, fetched anew
 * each frame. The database must be open here, since the draw dereferences it.
 */
#include "app/scenes/scene_rows.h"

#include "app/game_app.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "online/lobby_client.h"
#include "screens/leaderboard_screen.h"

namespace {

void leaderboard_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    // Holding the pointer keeps this copy alive through the draw; null becomes an empty
    // Leaderboard.
    const std::shared_ptr<const Leaderboard> online = st.shared->leaderboard.get();
    draw_leaderboard_screen(screen, *st.db, online ? *online : Leaderboard{}, st.tick, st.profile_name, st.ap_level,
                            st.mouse);
}

}  // namespace

SceneRow leaderboard_scene() {
    SceneRow row;
    row.id = SCENE_LEADERBOARD;
    row.nav_live = true;
    row.key = escape_to_menu;
    row.draw = leaderboard_draw;
    return row;
}
