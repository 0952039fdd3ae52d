#include "app/scenes/scene_rows.h"

#include "app/game_app.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"

namespace {

// Escape in the menu ends the game after this frame.
void menu_key(GameApp& app, const SDL_Event& e) {
    if (is_key(e, SDLK_ESCAPE)) app.state().running = false;
}

}  // namespace

SceneRow menu_scene() {
    SceneRow row;
    row.id = SCENE_MENU;
    row.nav_live = true;
    row.key = menu_key;
    row.draw = draw_placeholder;
    return row;
}
