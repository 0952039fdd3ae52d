/*
 * Draws the connection badges and the full-screen overlays on top of a picture that is already
 * there, so these calls must come after the studio's own drawing. Each function picks its texts
 * and colours from the state it is given and keeps nothing between calls. The moving dots are
 * worked out from the caller's tick, so they stand still if that counter does.
 */
#include "screens/drawing_phase_overlays.h"

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "render/palette.h"

namespace {

// Text centred horizontally on `cx` with its top at `top`.
void text_top_centered(SDL_Surface* s, const std::string& text, const TextStyle& style, Color c, int cx, int top) {
    draw_text(s, text, style, c, cx - text_size(text, style).x / 2, top);
}

}  // namespace

void draw_host_code_badge(SDL_Surface* s, UpnpBadge state, const std::string& code, long long tick) {
    // Under the navigation bar at the left, where the studio leaves room: over
    // the bar's right end it hid the SHOP tab and the player's name.
    const Rect box{8, 66, 292, 52};
    Color fill_c, outline, title_c;
    std::string title, line;
    // Each case sets the three colours and both texts, which the drawing below relies on. A new
    // state needs a case that does the same.
    switch (state) {
        case UpnpBadge::public_code:
            fill_c = Color{225, 255, 235};
            outline = COL_GREEN;
            title = " JOIN CODE: " + code;
            title_c = Color{20, 160, 60};
            line = "Works from ANY internet! (Public)";
            break;
        case UpnpBadge::pending:
            fill_c = Color{230, 240, 255};
            outline = COL_BLUE;
            title = "LAN CODE: " + code;
            title_c = COL_BLUE;
            // The number of dots changes every 12 ticks: none for ticks 0 to 11, one from 12,
            // three from 36, none again at 48. The tick must not be negative, since a negative
            // remainder would become a huge length in the cast.
            line = "Upgrading to public code" + std::string(static_cast<size_t>((tick / 12) % 4), '.');
            break;
        case UpnpBadge::lan_only:
            fill_c = Color{255, 248, 230};
            outline = COL_ORANGE;
            title = "LAN CODE: " + code;
            title_c = COL_ORANGE;
            line = "Same WiFi only (router UPnP off)";
            break;
    }
    draw_rect(s, fill_c, box, 0, 10);
    draw_rect(s, outline, box, 2, 10);
    draw_text(s, title, TextStyle{16, true}, title_c, box.left() + 10, box.top() + 6);
    draw_text(s, line, TextStyle{12}, state == UpnpBadge::public_code ? COL_DARK_GRAY : COL_GRAY, box.left() + 10,
              box.top() + 30);
}

void draw_guest_link_badge(SDL_Surface* s, bool connected) {
    const Rect box{8, 70, 238, 36};  // where the host's badge is
    draw_rect(s, connected ? COL_WHITE : Color{255, 230, 230}, box, 0, 8);
    draw_rect(s, connected ? COL_CYAN : COL_RED, box, 2, 8);
    draw_text_centered(s, connected ? "CONNECTED TO HOST" : "DISCONNECTED FROM HOST", TextStyle{14, true},
                       connected ? COL_CYAN : COL_RED, box.centerx(), box.centery());
}

void draw_connection_lost_overlay(SDL_Surface* s) {
    // Alpha 160 of 255 darkens the studio but leaves it visible; the veil must come before the
    // panel or it would dim that too.
    draw_rect(s, Color(0, 0, 0, 160), Rect{0, 0, SCREEN_W, SCREEN_H});
    // Half the panel's width and height are taken off the screen's middle to centre it, so a new
    // size needs both offsets changed as well.
    const Rect panel{SCREEN_W / 2 - 200, SCREEN_H / 2 - 90, 400, 180};
    draw_rect(s, COL_WHITE, panel, 0, 15);
    draw_rect(s, COL_RED, panel, 3, 15);
    text_top_centered(s, "CONNECTION LOST!", TextStyle{22, true}, COL_RED, panel.centerx(), panel.top() + 30);
    text_top_centered(s, "The opponent disconnected.", TextStyle{15}, COL_NEAR_BLACK, panel.centerx(), panel.top() + 75);
    text_top_centered(s, "Press ESC to return to main menu", TextStyle{13}, COL_GRAY, panel.centerx(),
                      panel.top() + 120);
}

void draw_waiting_overlay(SDL_Surface* s, bool host_side, const std::string& text, long long tick) {
    // A lighter veil than the connection-lost one, 140 against 160.
    draw_rect(s, Color(0, 0, 0, 140), Rect{0, 0, SCREEN_W, SCREEN_H});
    const Rect panel{SCREEN_W / 2 - 200, SCREEN_H / 2 - 80, 400, 160};
    draw_rect(s, COL_WHITE, panel, 0, 15);
    // The side affects only the border colour; the wording comes from the caller.
    draw_rect(s, host_side ? COL_BLUE : COL_CYAN, panel, 3, 15);
    // From none to three dots, one more every 20 ticks, starting over after 80. Here too the tick
    // must not be negative.
    const std::string dots(static_cast<size_t>((tick / 20) % 4), '.');
    // The text is centred together with its dots, so it shifts a little to the left with each dot
    // added.
    draw_text_centered(s, text + dots, TextStyle{20, true}, COL_DARK_GRAY, panel.centerx(), panel.centery());
}
