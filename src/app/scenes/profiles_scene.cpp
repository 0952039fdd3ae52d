#include "app/scenes/scene_rows.h"

#include <optional>
#include <vector>

#include "app/game_app.h"
#include "app/profile_session.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"

namespace {

// The most recently played profile, or a new one when there is none.
void choose_default_profile(AppState& st) {
    if (!st.db) return;
    std::vector<ProfileListEntry> profiles = st.db->list_profiles();
    std::optional<int> id;
    if (!profiles.empty()) {
        id = profiles.front().id;  // most recently played first
    } else {
        id = st.db->create_profile("Player");
    }
    if (id) load_profile(st, *id);
}

// The profile scene keeps every event to itself. Until the profile screen
// exists, Return or a click plays the most recently played profile.
bool profiles_capture(GameApp& app, const SDL_Event& e) {
    const bool go = is_key(e, SDLK_RETURN) || is_key(e, SDLK_KP_ENTER) || is_left_press(e);
    if (go && !app.state().pending_scene) {
        choose_default_profile(app.state());
        app.switch_scene(SCENE_MENU);
    }
    return true;
}

}  // namespace

SceneRow profiles_scene() {
    SceneRow row;
    row.id = SCENE_PROFILES;
    row.capture = profiles_capture;
    row.draw = draw_placeholder;
    return row;
}
