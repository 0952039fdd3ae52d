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

// A card over the dimmed match: a title in the accent colour, one line and a hint.
void draw_notice_card(SDL_Surface* surface, Color accent, const std::string& title, const std::string& line,
                      const std::string& hint) {
    draw_rect(surface, Color(0, 0, 0, 160), Rect{0, 0, SCREEN_W, SCREEN_H});
    const Rect panel{SCREEN_W / 2 - 200, SCREEN_H / 2 - 90, 400, 180};
    draw_rect(surface, COL_WHITE, panel, 0, 15);
    draw_rect(surface, accent, panel, 3, 15);
    const int cx = panel.centerx();
    text_at_top(surface, title, TextStyle{22, true}, accent, cx, panel.top() + 30);
    text_at_top(surface, line, TextStyle{15, false}, COL_NEAR_BLACK, cx, panel.top() + 75);
    text_at_top(surface, hint, TextStyle{13, false}, COL_GRAY, cx, panel.top() + 120);
}

}  // namespace

void draw_multi_labels(SDL_Surface* surface, bool is_host, const std::string& address, bool lost, bool via_relay) {
    const TextStyle small{12, true};
    const int top = ARENA_RECT.top() + 4;
    const std::string tag = "MULTIPLAYER";
    // Inside the arena's right edge, as the address line is inside its top.
    draw_text(surface, tag, small, COL_CYAN, ARENA_RECT.right() - 10 - text_size(tag, small).x, top);
    const std::string where =
        via_relay ? (is_host ? "HOSTING VIA RELAY" : "CONNECTED VIA RELAY")
                  : (is_host ? "JOIN CODE: " : "CONNECTED TO: ") + ip_to_code(address) + " (" + address + ")";
    text_at_top(surface, where, small, COL_CYAN, SCREEN_W / 2, top);
    // Under the address line, not over it.
    if (lost) text_at_top(surface, " Disconnected", TextStyle{16, true}, COL_RED, SCREEN_W / 2, ARENA_RECT.top() + 22);
}

void draw_connection_lost(SDL_Surface* surface) {
    draw_notice_card(surface, COL_RED, "CONNECTION LOST!", "The connection to the host was lost.",
                     "Press ESC to return to main menu");
}

void draw_session_ended(SDL_Surface* surface, const std::string& why) {
    draw_notice_card(surface, COL_BLUE, "SESSION ENDED", why, "Press ESC or click to return to main menu");
}
