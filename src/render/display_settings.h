// How the player has the game shown for this run: the touch controls, full
// screen, the image scaling quality and the chase-camera view. The frame loop
// owns one and hands it (or a copy) to what draws or reads input.
#pragma once

#include "platform/program_values.h"

struct DisplaySettings {
    bool mobile_controls_enabled = IS_MOBILE;
    bool is_fullscreen = false;
    int graphics_quality = IS_MOBILE ? 0 : 2;  // 0 Low .. 3 Ultra
    bool is_mobile = IS_MOBILE;  // phones and the browser: full screen cannot be switched
    bool is_3d_mode = false;     // the chase-camera view, chosen on the profile screen
};
