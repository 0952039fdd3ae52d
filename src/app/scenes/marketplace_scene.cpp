#include "app/scenes/scene_rows.h"

#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"

SceneRow marketplace_scene() {
    SceneRow row;
    row.id = SCENE_MARKETPLACE;
    row.nav_live = true;
    row.key = escape_to_menu;
    row.draw = draw_placeholder;
    return row;
}
