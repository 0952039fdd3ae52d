#include "app/scenes/scene_rows.h"

#include "app/game_app.h"
#include "app/profile_session.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"

namespace {

// While paused only the pause menu's buttons work; every event ends here.
bool game_capture(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    if (!st.is_paused) return false;
    if (!is_left_press(e)) return true;
    if (st.pause_resume.is_clicked(st.mouse)) {
        st.is_paused = false;
    } else if (st.pause_quit.is_clicked(st.mouse)) {
        st.is_paused = false;
        award_xp(st, st.match_kills);
        app.switch_scene(SCENE_MENU);
    }
    return true;
}

// Escape pauses a running match and leaves a finished one.
void game_key(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    if (!is_key(e, SDLK_ESCAPE)) return;
    if (st.game_over) {
        app.switch_scene(SCENE_MENU);
    } else {
        st.is_paused = true;
    }
}

}  // namespace

SceneRow game_scene() {
    SceneRow row;
    row.id = SCENE_GAME;
    row.capture = game_capture;
    row.key = game_key;
    row.draw = draw_placeholder;
    return row;
}
