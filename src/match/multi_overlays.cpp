#include "match/multi_overlays.h"

#include "net/join_code.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "render/palette.h"

namespace {

// Text centred horizontally on `cx` with its top at `top`.
void text_at_top(SDL_Surface* s, const std::string& text, const TextStyle& style, Color c, int cx, int top) {
    draw_text(s, text, style, c, cx - text_size(text, style).x / 2, top);
}

}  // namespace

void draw_multi_labels(SDL_Surface* surface, bool is_host, const std::string& address, bool lost) {
    const TextStyle small{12, true};
    const int top = ARENA_RECT.top() + 4;
    const std::string tag = "MULTIPLAYER";
    draw_text(surface, tag, small, COL_CYAN, SCREEN_W - 10 - text_size(tag, small).x, top);
    const std::string where =
        (is_host ? "JOIN CODE: " : "CONNECTED TO: ") + ip_to_code(address) + " (" + address + ")";
    text_at_top(surface, where, small, COL_CYAN, SCREEN_W / 2, top);
    if (lost) text_at_top(surface, " Disconnected", TextStyle{16, true}, COL_RED, SCREEN_W / 2, ARENA_RECT.top() + 10);
}

void draw_connection_lost(SDL_Surface* surface) {
    draw_rect(surface, Color(0, 0, 0, 160), Rect{0, 0, SCREEN_W, SCREEN_H});
    const Rect panel{SCREEN_W / 2 - 200, SCREEN_H / 2 - 90, 400, 180};
    draw_rect(surface, COL_WHITE, panel, 0, 15);
    draw_rect(surface, COL_RED, panel, 3, 15);
    const int cx = panel.centerx();
    text_at_top(surface, "CONNECTION LOST!", TextStyle{22, true}, COL_RED, cx, panel.top() + 30);
    text_at_top(surface, "The connection to the host was lost.", TextStyle{15, false}, COL_NEAR_BLACK, cx,
                panel.top() + 75);
    text_at_top(surface, "Press ESC to return to main menu", TextStyle{13, false}, COL_GRAY, cx, panel.top() + 120);
}

void draw_session_ended(SDL_Surface* surface, const std::string& why) {
    draw_rect(surface, Color(0, 0, 0, 160), Rect{0, 0, SCREEN_W, SCREEN_H});
    const Rect panel{SCREEN_W / 2 - 200, SCREEN_H / 2 - 90, 400, 180};
    draw_rect(surface, COL_WHITE, panel, 0, 15);
    draw_rect(surface, COL_BLUE, panel, 3, 15);
    const int cx = panel.centerx();
    text_at_top(surface, "SESSION ENDED", TextStyle{22, true}, COL_BLUE, cx, panel.top() + 30);
    text_at_top(surface, why, TextStyle{15, false}, COL_NEAR_BLACK, cx, panel.top() + 75);
    text_at_top(surface, "Press ESC or click to return to main menu", TextStyle{13, false}, COL_GRAY, cx,
                panel.top() + 120);
}
