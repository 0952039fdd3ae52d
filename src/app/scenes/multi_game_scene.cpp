#include "app/scenes/scene_rows.h"

#include "app/game_app.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"

namespace {

// While paused every event ends here; the networked pause menu answers clicks.
bool multi_game_capture(GameApp& app, const SDL_Event&) { return app.state().match.is_paused; }

// Escape after the end leaves the session.
void multi_game_key(GameApp& app, const SDL_Event& e) {
    if (is_key(e, SDLK_ESCAPE) && app.state().match.game_over) escape_session_to_menu(app, e);
}

}  // namespace

SceneRow multi_game_scene() {
    SceneRow row;
    row.id = SCENE_MULTI_GAME;
    row.capture = multi_game_capture;
    row.key = multi_game_key;
    row.draw = draw_placeholder;
    return row;
}
