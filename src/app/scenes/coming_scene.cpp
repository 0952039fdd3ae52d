#include "app/scenes/scene_rows.h"

#include "app/scenes.h"

// Reserved: nothing switches here, and it shows only the background.
SceneRow coming_scene() {
    SceneRow row;
    row.id = SCENE_COMING;
    return row;
}
