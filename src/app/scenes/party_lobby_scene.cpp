#include "app/scenes/scene_rows.h"

#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"

SceneRow party_lobby_scene() {
    SceneRow row;
    row.id = SCENE_PARTY_LOBBY;
    row.nav_live = true;
    row.key = escape_session_to_menu;
    row.draw = draw_placeholder;
    return row;
}
