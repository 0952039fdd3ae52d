#include "screens/hosting_screen.h"

#include "net/join_code.h"
#include "net/framing.h"
#include "net/relay_link.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/palette.h"
#include "render/top_nav.h"

void draw_hosting_screen(SDL_Surface* s, long long tick, const std::string& pname, int al,
                         const std::optional<std::string>& display_ip, const std::string& failure, Point mouse,
                         const HostingRelay& relay) {
    const int W = SCREEN_W, H = SCREEN_H;
    fill(s, COL_OFF_WHITE);
    draw_top_nav(s, TAB_FRIENDS, tick, pname, al, mouse);
    draw_text(s, "Hosting Game...", TextStyle{32, true}, COL_NEAR_BLACK, W / 2 - 120, 120);
    const std::string dots(static_cast<size_t>((tick / 20) % 4), '.');
    draw_text(s, "Waiting for a player to join" + dots, TextStyle{18}, COL_GRAY, W / 2 - 150, 200);

    const std::string address = display_ip.value_or("?");
    std::string code = display_ip ? ip_to_code(*display_ip) : "?";
    if (code.empty()) code = "?";
    // With a relay room open the code carries it: a friend's game falls back
    // to the room when the direct way is blocked.
    const std::string code_line = "JOIN CODE: " + (relay.only         ? (relay.code.empty() ? "..." : relay.code)
                                                   : display_ip ? join_code_with_room(code, relay.code)
                                                                : code);
    const TextStyle code_style{32, true};
    const Point code_size = text_size(code_line, code_style);
    const Rect box{W / 2 - (code_size.x + 40) / 2, 260, code_size.x + 40, 56};
    draw_rect(s, COL_WHITE, box, 0, 10);
    draw_rect(s, COL_GREEN, box, 2, 10);
    draw_text(s, code_line, code_style, COL_GREEN, box.left() + 20, box.top() + 10);

    if (!relay.only) {
        const std::string ip_line = "Or Direct Connect IP: " + address;
        const TextStyle ip_style{18, true};
        draw_text(s, ip_line, ip_style, COL_BLUE, W / 2 - text_size(ip_line, ip_style).x / 2, 335);
        draw_text(s, "Port: " + std::to_string(NET_PORT), TextStyle{14}, COL_GRAY, W / 2 - 30, 365);
    }
    const std::string tell = relay.only ? "Tell your friend to enter this Join Code in their game!"
                                        : "Tell your friend to enter this Join Code or IP in their game!";
    const TextStyle tell_style{14};
    draw_text(s, tell, tell_style, COL_DARK_GRAY, W / 2 - text_size(tell, tell_style).x / 2, 400);
    const TextStyle relay_style{14};
    const std::string relay_line =
        relay.only ? (!relay.code.empty()      ? "Hosting through the relay: room " + relay.code + " is open"
                      : !relay.problem.empty() ? relay.problem + " - trying again shortly"
                                               : "Opening a room on the relay...")
        : !relay.code.empty()    ? "Relay room " + relay.code + " is open: the code works through firewalls"
        : !relay.problem.empty() ? relay.problem + " - direct joins still work"
                                 : "";
    if (!relay_line.empty()) {
        draw_text(s, relay_line, relay_style, COL_GRAY, W / 2 - text_size(relay_line, relay_style).x / 2, 428);
    }
    if (!failure.empty()) {
        const TextStyle style{14, true};
        draw_text(s, "X " + failure, style, COL_RED, W / 2 - text_size("X " + failure, style).x / 2, 440);
    }
    draw_text(s, "ESC to cancel", TextStyle{14}, COL_GRAY, W / 2 - 50, H - 40);
}
