/*
 * Draws two centred cards, each over a translucent veil covering the screen, so both belong after
 * the scene they dim. Neither keeps state: the pause menu borrows its buttons from the caller, and
 * the ready card takes its blinking from the tick.
 */
#include "match/match_overlays.h"

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "render/palette.h"

void draw_pause_menu(SDL_Surface* surface, Point mouse, Button* const* buttons, int count) {
    draw_rect(surface, Color(20, 20, 30, 160), Rect{0, 0, SCREEN_W, SCREEN_H});
    const Rect panel{SCREEN_W / 2 - 130, SCREEN_H / 2 - 110, 260, 220};
    draw_rect(surface, COL_WHITE, panel, 0, 12);
    draw_rect(surface, COL_MID_GRAY, panel, 2, 12);
    draw_text(surface, "GAME PAUSED", TextStyle{22, true}, COL_NEAR_BLACK, panel.centerx() - 70, panel.top() + 20);
    for (int i = 0; i < count; ++i) {
        // Hover is settled before drawing so the button can show it in this same frame. The first
        // `count` pointers must not be null.
        buttons[i]->check_hover(mouse);
        buttons[i]->draw(surface);
    }
}

void draw_ready_overlay(SDL_Surface* surface, long long tick) {
    draw_rect(surface, Color(0, 0, 0, 140), Rect{0, 0, SCREEN_W, SCREEN_H});
    const Rect panel{SCREEN_W / 2 - 200, SCREEN_H / 2 - 80, 400, 160};
    draw_rect(surface, COL_WHITE, panel, 0, 15);
    draw_rect(surface, COL_BLUE, panel, 3, 15);
    const char* text = IS_MOBILE ? "TAP SCREEN TO START!" : "PRESS SPACE TO START!";
    // Blinks over 30 ticks: blue for remainders 0 to 14, near black for 15 to 29.
    draw_text_centered(surface, text, TextStyle{24, true}, tick % 30 < 15 ? COL_BLUE : COL_NEAR_BLACK,
                       panel.centerx(), panel.centery());
}
