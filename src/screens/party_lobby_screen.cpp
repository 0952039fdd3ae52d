/*
 * Paints one frame of the party lobby and reports where its buttons are. draw_party_lobby keeps no
 * state between calls: it paints from back to front out of its arguments and records a rectangle
 * for each lobby button as it goes, so the returned map describes the frame just drawn. The
 * helpers above it paint a panel's player, the small mode picture and an arrow button. Clicks are
 * left to the caller, who tests them against the map; in the lobby's own buttons `mouse` only
 * changes colours.
 */
#include "screens/party_lobby_screen.h"

#include <algorithm>
#include <cmath>

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/num.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/drawn_rect.h"
#include "render/palette.h"
#include "render/stick_figure.h"
#include "render/top_nav.h"

namespace {

constexpr Color HOST_PANEL_FILL{238, 248, 255};
constexpr Color CLIENT_PANEL_FILL{255, 245, 238};
constexpr Color COOP_BADGE{40, 200, 100};
constexpr Color ILLUSTRATION_FILL{242, 242, 248};
constexpr Color LEAVE_HOVER{255, 120, 120};
constexpr int PANEL_W = 230, PANEL_H = 220, PANEL_TOP = 128;

// Text centred horizontally on `cx` with its top at `top`.
void lobby_text_top_centered(SDL_Surface* s, const std::string& text, const TextStyle& style, Color c, int cx, int top) {
    // The half width is cut to whole pixels: a text 51 wide starts 25 left of `cx` and has 26 on
    // the other side.
    const Point size = text_size(text, style);
    draw_text(s, text, style, c, cx - size.x / 2, top);
}

// The picture scaled to fit the panel, or the waiting figure without one.
void draw_panel_player(SDL_Surface* s, const Rect& panel, SDL_Surface* image, long long tick) {
    // A null or zero-sized picture falls through to the waiting figure. Once there is a picture,
    // the return below ends the call even if nothing could be drawn, so a failed scale leaves the
    // panel empty instead of saying that the player is missing.
    if (image && image->w > 0 && image->h > 0) {
        const Point size = party_lobby_image_size(image->w, image->h);
        // Truncation can bring a very flat picture to nothing: 1000 x 2 gets the scale 0.194, so
        // its height of 0.388 becomes 0 and scaling is skipped.
        if (size.x > 0 && size.y > 0) {
            SurfacePtr scaled = smooth_scale(image, size.x, size.y);
            if (scaled) blit(s, scaled.get(), panel.centerx() - size.x / 2, panel.centery() - size.y / 2);
        }
        return;
    }
    // The sine moves the figure at most 4 pixels up or down, one full swing taking about 79 ticks
    // (2 pi / 0.08).
    const int bob = num::trunc_int(std::sin(static_cast<double>(tick) * 0.08) * 4);
    draw_stick_figure(s, panel.centerx(), panel.centery() + 10 + bob, 70, static_cast<double>(tick), 0,
                      COL_LIGHT_GRAY, 3);
    lobby_text_top_centered(s, "Waiting...", TextStyle{13, false, true}, COL_GRAY, panel.centerx(), panel.bottom() - 30);
}

// `mode` is the index into the party's modes. Modes 2 and 3 share one picture, and a value outside
// 0 to 4 leaves the box empty, so a new mode needs its own case here.
void draw_mode_illustration(SDL_Surface* s, const Rect& box, int mode, long long tick) {
    const int bx = box.centerx(), by = box.centery();
    const double t = static_cast<double>(tick);
    const int fy = by + 12;
    switch (mode) {
        case 0: draw_stick_figure(s, bx, fy, 52, t, 0, COL_NEAR_BLACK, 3); break;
        case 1:
            draw_stick_figure(s, bx - 28, fy, 46, t, 0, COL_BLUE, 3);
            draw_stick_figure(s, bx + 28, fy, 46, t, 0, COL_RED, 3);
            break;
        case 2:
        case 3:
            draw_stick_figure(s, bx - 25, fy, 46, t, 0, COL_NEAR_BLACK, 3);
            draw_stick_figure(s, bx + 25, fy, 46, t, 0, COL_ORANGE, 3);
            lobby_text_top_centered(s, "VS", TextStyle{12}, COL_RED, bx, box.top() + 8);
            break;
        case 4:
            draw_stick_figure(s, bx - 25, fy, 46, t, 0, COL_BLUE, 3);
            draw_stick_figure(s, bx + 25, fy, 46, t, 0, COL_GREEN, 3);
            break;
        default: break;
    }
}

// Fill first, outline second, as the fill covers the same rectangle. A null `label` gives a blank
// button.
void draw_arrow_button(SDL_Surface* s, const Rect& r, const char* label, Point mouse) {
    draw_rect(s, r.contains(mouse) ? COL_LIGHT_GRAY : COL_WHITE, r, 0, 6);
    draw_drawn_rect(s, COL_NEAR_BLACK, r, 2, 6);
    if (label) draw_text_centered(s, label, TextStyle{22, true}, COL_NEAR_BLACK, r.centerx(), r.centery());
}

}  // namespace

Point party_lobby_image_size(int w, int h) {
    if (w <= 0 || h <= 0) return Point{0, 0};
    // The tightest of the three limits wins, which keeps the proportions: 388 x 184 gives min(0.5,
    // 1, 1) and is shown at 194 x 92. The 1.0 stops a 100 x 100 picture from growing. The limits
    // are the 230 x 220 panel less 18 on each side, so they must follow PANEL_W and PANEL_H.
    const double s = std::min({194.0 / w, 184.0 / h, 1.0});
    return Point{num::trunc_int(w * s), num::trunc_int(h * s)};
}

// `is_host` decides which name goes where and which buttons exist, while the pictures arrive
// already sorted into host and client. `client_image`, not the name, decides whether START GAME
// looks available.
std::map<std::string, Rect> draw_party_lobby(SDL_Surface* s, long long tick, const std::string& pname, int al,
                                             SDL_Surface* host_image, SDL_Surface* client_image, bool is_host,
                                             int party_mode, const std::vector<std::string>& mode_names,
                                             const std::string& other_name, Point mouse) {
    const int W = SCREEN_W, H = SCREEN_H;
    std::map<std::string, Rect> hits;

    fill(s, COL_OFF_WHITE);
    draw_top_nav(s, TAB_PLAY, tick, pname, al, mouse);

    fill_rect(s, Rect{0, 60, W, 52}, COL_NEAR_BLACK);
    lobby_text_top_centered(s, "PARTY LOBBY", TextStyle{28, true}, COL_OFF_WHITE, W / 2, 72);
    // Painted after the dark strip, whose last two rows (110 and 111) it covers.
    fill_rect(s, Rect{0, 110, W, 3}, COL_GOLD);

    // The panels lie evenly about the middle: one ends 30 left of it, the other starts 30 right of
    // it, and the badge of radius 22 fits in that gap of 60.
    const Rect host_panel{W / 2 - 260, PANEL_TOP, PANEL_W, PANEL_H};
    const Rect client_panel{W / 2 + 30, PANEL_TOP, PANEL_W, PANEL_H};
    draw_rect(s, HOST_PANEL_FILL, host_panel, 0, 12);
    draw_drawn_rect(s, COL_BLUE, host_panel, 3, 12);
    draw_rect(s, CLIENT_PANEL_FILL, client_panel, 0, 12);
    draw_drawn_rect(s, COL_ORANGE, client_panel, 3, 12);
    draw_panel_player(s, host_panel, host_image, tick);
    draw_panel_player(s, client_panel, client_image, tick);

    const std::string host_name = is_host ? pname : other_name;
    const std::string client_name = is_host ? other_name : pname;
    const TextStyle label{14, true};
    lobby_text_top_centered(s, host_name + "  (HOST)", label, COL_BLUE, host_panel.centerx(), host_panel.bottom() + 8);
    if (client_name.empty()) {
        lobby_text_top_centered(s, "Waiting for friend...", label, COL_GRAY, client_panel.centerx(), client_panel.bottom() + 8);
    } else {
        lobby_text_top_centered(s, client_name, label, COL_ORANGE, client_panel.centerx(), client_panel.bottom() + 8);
    }

    // 238 is the panels' middle, 128 + 220 / 2. It is written out here and again for the letters
    // below, so both must change with PANEL_TOP or PANEL_H.
    const Vec2 badge{static_cast<double>(W / 2), 238.0};
    if (party_mode == 4) {
        draw_circle(s, COOP_BADGE, badge, 22);
    } else {
        draw_circle(s, COL_RED, badge, 22);
        draw_text_centered(s, "VS", TextStyle{14, true}, COL_WHITE, W / 2, 238);
    }
    draw_circle(s, COL_NEAR_BLACK, badge, 22, 2);

    const Rect card{W / 2 - 190, 388, 380, 160};
    draw_rect(s, COL_WHITE, card, 0, 10);
    draw_drawn_rect(s, COL_NEAR_BLACK, card, 3, 10);
    draw_text(s, "GAME MODE", TextStyle{12}, COL_GRAY, card.left() + 16, card.top() + 12);
    // Both bounds are needed before indexing: with five names, mode 5 or -1 shows "Unknown"
    // instead of reading outside the list.
    const bool known = party_mode >= 0 && party_mode < static_cast<int>(mode_names.size());
    lobby_text_top_centered(s, known ? mode_names[static_cast<size_t>(party_mode)] : "Unknown", TextStyle{20, true},
                      COL_NEAR_BLACK, card.centerx(), card.top() + 34);
    const Rect box{card.centerx() - 60, card.top() + 60, 120, 90};
    draw_rect(s, ILLUSTRATION_FILL, box, 0, 6);
    draw_drawn_rect(s, COL_MID_GRAY, box, 1, 6);
    draw_mode_illustration(s, box, party_mode, tick);

    if (is_host) {
        // Each arrow stands 8 pixels clear of the card: 46 is its width of 38 plus that gap.
        const Rect left{card.left() - 46, card.centery() - 19, 38, 38};
        const Rect right{card.right() + 8, card.centery() - 19, 38, 38};
        draw_arrow_button(s, left, "<-", mouse);
        draw_arrow_button(s, right, "->", mouse);
        hits["mode_left"] = left;
        hits["mode_right"] = right;
    } else {
        // One to three dots, changing every 20 ticks: ticks 0 to 19 give one, 20 to 39 two, 40 to
        // 59 three, and 60 starts again. The count relies on `tick` not being negative.
        const std::string dots(static_cast<size_t>(1 + (tick / 20) % 3), '.');
        lobby_text_top_centered(s, "Waiting for host to start" + dots, TextStyle{13, false, true}, COL_GRAY, W / 2,
                          card.bottom() + 14);
    }

    const Rect leave{30, H - 62, 160, 46};
    draw_rect(s, leave.contains(mouse) ? LEAVE_HOVER : COL_RED, leave, 0, 8);
    draw_drawn_rect(s, COL_NEAR_BLACK, leave, 3, 8);
    draw_text_centered(s, "LEAVE PARTY", TextStyle{16, true}, COL_WHITE, leave.centerx(), leave.centery());
    hits["leave"] = leave;

    if (is_host) {
        const Rect start{W - 230, H - 62, 200, 46};
        if (client_image) {
            Color fill_c = COL_GREEN;
            if (start.contains(mouse)) {
                // Under the pointer the green channel swings between 200 and 220.
                const int p = num::trunc_int(std::sin(static_cast<double>(tick) * 0.12) * 10);
                fill_c = Color{60, static_cast<uint8_t>(std::clamp(210 + p, 0, 255)), 90};
            }
            draw_rect(s, fill_c, start, 0, 8);
            draw_drawn_rect(s, COL_NEAR_BLACK, start, 3, 8);
            draw_text_centered(s, "START GAME", TextStyle{16, true}, COL_WHITE, start.centerx(), start.centery());
        } else {
            draw_rect(s, COL_DARK_GRAY, start, 0, 8);
            draw_drawn_rect(s, COL_NEAR_BLACK, start, 3, 8);
            draw_text_centered(s, "Waiting for player...", TextStyle{16, true}, COL_MID_GRAY, start.centerx(),
                               start.centery());
        }
        // Recorded for the greyed button too, so finding "start" in the map does not tell the
        // caller that a guest is there.
        hits["start"] = start;
    }
    return hits;
}
