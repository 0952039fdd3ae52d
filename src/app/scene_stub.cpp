/*
 * Draws a framed panel with the scene's name and a key hint in the middle of the screen.
 */
#include "app/scene_stub.h"

#include <string>

#include "app/scenes.h"
#include "combat/tuning.h"
#include "platform/fonts.h"
#include "render/drawn_rect.h"

void draw_scene_stub(SDL_Surface* screen, std::string_view scene) {
    if (scene == SCENE_COMING) return;  // the reserved scene shows only the background
    const int cx = SCREEN_W / 2, cy = SCREEN_H / 2;
    // The offsets are half the panel's size, 220 of 440 and 70 of 140, which centres it; change
    // them together.
    Rect panel{cx - 220, cy - 70, 440, 140};
    draw_drawn_rect(screen, COL_MID_GRAY, panel, 2);
    draw_text_centered(screen, std::string(scene), TextStyle{40, true}, COL_NEAR_BLACK, cx, cy - 14);
    std::string hint = scene == SCENE_PROFILES ? "Press Return to continue" : scene == SCENE_MENU ? "Esc: quit" : "Esc: back";
    draw_text_centered(screen, hint, TextStyle{16}, COL_GRAY, cx, cy + 36);
}
