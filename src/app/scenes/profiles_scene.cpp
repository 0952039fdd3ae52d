#include "app/scenes/scene_rows.h"

#include "app/game_app.h"
#include "app/nav_actions.h"
#include "app/profile_session.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"

namespace {

// Acts on the screen's choice: the profile is loaded, then the locker rule
// sends the player to the menu or, with the reminder line, to a fresh studio.
void choose_profile(GameApp& app, int id) {
    AppState& st = app.state();
    const ProfileLoad load = load_profile(st, id);
    if (!load.loaded) {
        st.profile_screen->show_error(load.message);
        return;
    }
    app.play(Sfx::click);
    // A studio left open belongs to the profile played before.
    st.canvas.reset();
    if (loaded_locker_complete(st)) {
        app.switch_scene(SCENE_MENU);
    } else {
        open_new_studio(st);
        remind_locker(st);
        app.switch_scene(SCENE_DRAW);
    }
}

// The profile screen takes every event of this scene, Escape and F11 included.
bool profiles_capture(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    if (!st.profile_screen || st.pending_scene) return true;  // a choice is already on its way
    if (auto result = st.profile_screen->handle_event(e); result && result->action == "select") {
        st.display.is_3d_mode = result->view_3d;
        choose_profile(app, result->id);
    }
    return true;
}

void profiles_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    if (st.profile_screen) st.profile_screen->draw(screen, st.tick, st.mouse);
}

// Letters typed into the name field are not the sound key.
bool profiles_typing(GameApp& app) {
    const AppState& st = app.state();
    return st.profile_screen && st.profile_screen->creating;
}

}  // namespace

SceneRow profiles_scene() {
    SceneRow row;
    row.id = SCENE_PROFILES;
    row.capture = profiles_capture;
    row.draw = profiles_draw;
    row.typing = profiles_typing;
    return row;
}
