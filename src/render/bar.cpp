/*
 * Draws a progress bar in layers: background, fill, one-pixel border, then a centred label if
 * there is one. The border comes after the fill so that the fill cannot cover it.
 */
#include "render/bar.h"

#include <algorithm>
#include <cmath>

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/num.h"

int bar_fill_width(int w, double ratio) {
    // Tested first because std::min(1.0, NaN) yields 1.0, which would show a full bar.
    if (std::isnan(ratio)) return 0;
    // At w = 200, a ratio of 0.5 gives 100, 1.7 gives 200 and -0.2 gives 0.
    return std::max(0, num::trunc_int(w * std::min(1.0, ratio)));
}

void draw_bar(SDL_Surface* surf, int x, int y, int w, int h, double ratio, Color fg, Color bg,
              const std::string& label, Color lc) {
    draw_rect(surf, bg, Rect{x, y, w, h}, 0, 6);
    int fw = bar_fill_width(w, ratio);
    if (fw > 0) draw_rect(surf, fg, Rect{x, y, fw, h}, 0, 6);
    draw_rect(surf, COL_MID_GRAY, Rect{x, y, w, h}, 1, 6);
    if (!label.empty()) {
        TextStyle style{11, true};
        Point size = text_size(label, style);
        draw_text(surf, label, style, lc, x + w / 2 - size.x / 2, y + h / 2 - size.y / 2);
    }
}
