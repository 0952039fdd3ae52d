#include "app/scenes/scene_rows.h"

#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"

SceneRow multi_draw_scene() {
    SceneRow row;
    row.id = SCENE_MULTI_DRAW;
    row.nav_live = false;
    row.key = escape_session_to_menu;
    row.draw = draw_placeholder;
    return row;
}
