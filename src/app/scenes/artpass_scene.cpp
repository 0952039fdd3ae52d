/*
 * Shows the art pass from values already in AppState. It has no update or click step, so nothing
 * here changes progress, and Escape goes through the shared helper.
 */
#include "app/scenes/scene_rows.h"

#include "app/game_app.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "screens/artpass_screen.h"

namespace {

void artpass_draw(GameApp& app, SDL_Surface* screen) {
    const AppState& st = app.state();
    draw_artpass_screen(screen, st.ap_level, st.ap_xp, st.total_kills, st.tick, st.profile_name, st.mouse);
}

}  // namespace

SceneRow artpass_scene() {
    SceneRow row;
    row.id = SCENE_ARTPASS;
    row.nav_live = true;
    row.key = escape_to_menu;
    row.draw = artpass_draw;
    return row;
}
