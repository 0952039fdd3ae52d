#include "app/scenes/scene_rows.h"

#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"

SceneRow trade_scene() {
    SceneRow row;
    row.id = SCENE_TRADE;
    row.nav_live = true;  // Escape does nothing here: the navigation bar leaves the trade centre
    row.draw = draw_placeholder;
    return row;
}
