// Where the studio's controls stood in the last laid-out frame: what clicks
// are tested against. The tab column and the picture column hang on the
// canvas frame, so they move when the active picture's size changes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "render/button.h"

struct StudioLayout {
    // The eight tab buttons, made anew for every frame.
    std::vector<Button> tabs;
    // The palette swatches, in palette order (last picture tab shown).
    std::vector<Rect> swatches;
    // The Save Preset and Load Preset buttons; absent until a picture tab was laid out.
    std::optional<Rect> save_preset;
    std::optional<Rect> load_preset;
    // Each trigger's action box on the Scripts tab.
    std::map<std::string, Rect> script_boxes;
    // Each marketplace item's button on the Items tab (only with a store).
    std::map<std::string, Rect> item_boxes;
    Button fight;
    Button trade;
};
