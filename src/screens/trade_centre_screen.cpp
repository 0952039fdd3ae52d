/*
 * Draws the trade page from a TradeCentreView filled in by the caller: the player's pictures in
 * the left panel and, in the right one, either the state of the trade or instructions for starting
 * one. Nothing is remembered between calls and no click is handled here; trade_offer_rect gives
 * the button's place. The flags in the view decide each branch, with has_peer choosing between the
 * two right-hand contents.
 */
#include "screens/trade_centre_screen.h"

#include <algorithm>

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/drawn_rect.h"
#include "render/palette.h"
#include "render/top_nav.h"

namespace {

constexpr Color TRADE_CHECKER_DARK{230, 230, 235};

void draw_trade_panel(SDL_Surface* s, const Rect& r) {
    draw_rect(s, COL_WHITE, r, 0, 12);
    draw_rect(s, COL_LIGHT_GRAY, r, 1, 12);
}

// Places go by slot, five to a row: x runs 50, 122, 194, 266, 338, and the next step to 410 passes
// 350 and wraps. The sixth picture therefore sits at (50, 235).
void draw_previews(SDL_Surface* s, const TradeCentreView& v) {
    static const char* const labels[] = {"Character", "Projectile", "Super", "Hyper", "Accessory", "Pet"};
    int x = 50, y = 145;
    for (size_t i = 0; i < v.pictures.size(); ++i) {
        if (SDL_Surface* pic = v.pictures[i]; pic && pic->w > 0 && pic->h > 0) {
            // Pictures wider than 64 are shrunk and narrower ones keep their width; the height is
            // always made equal to it.
            const int side = std::min(pic->w, 64);
            for (int r = 0; r < side / 8; ++r) {
                for (int c = 0; c < side / 8; ++c) {
                    fill_rect(s, Rect{x + c * 8, y + r * 8, 8, 8}, (r + c) % 2 == 0 ? COL_WHITE : TRADE_CHECKER_DARK);
                }
            }
            // The checkerboard has to be drawn before this. If scaling fails, the frame and label
            // still appear over the bare squares.
            if (SurfacePtr scaled = smooth_scale(pic, side, side)) blit(s, scaled.get(), x, y);
            draw_rect(s, COL_LIGHT_GRAY, Rect{x, y, side, side}, 1);
            draw_text(s, labels[i], TextStyle{13}, COL_DARK_GRAY, x, y + side + 2);
        }
        // Outside the test above, so an empty slot leaves a gap and the later pictures keep their
        // places.
        x += 72;
        if (x > 350) {
            x = 50;
            y += 90;
        }
    }
}

}  // namespace

// Returns the place whether or not the button is shown; it is drawn only with both a peer and a
// studio, so a click test has to check those flags itself.
Rect trade_offer_rect() { return Rect{520, 200, 280, 50}; }

void draw_trade_centre(SDL_Surface* s, const TradeCentreView& v) {
    fill(s, COL_OFF_WHITE);
    draw_top_nav(s, TAB_TRADE, v.tick, v.pname, v.al, v.mouse);
    // Above the panels (which begin at y 100) and inside the screen.
    draw_text(s, " TRADE CENTER", TextStyle{26, true}, COL_NEAR_BLACK, SCREEN_W / 2 - 110, 64);

    draw_trade_panel(s, Rect{30, 100, 450, 600});
    draw_text(s, "YOUR DRAWINGS", TextStyle{16, true}, COL_NEAR_BLACK, 50, 115);
    if (v.has_studio) draw_previews(s, v);

    draw_trade_panel(s, Rect{500, 100, 490, 600});
    draw_text(s, "TRADE DRAWINGS", TextStyle{16, true}, COL_NEAR_BLACK, 520, 115);
    if (v.has_peer) {
        // The player's own offer is tested first, so with both flags set the line about the
        // opponent's offer is not shown.
        if (v.offered) {
            draw_text(s, " Trade offer sent! Waiting for opponent...", TextStyle{14}, Color{50, 180, 100}, 520, 155);
        } else if (v.opponent_offered) {
            draw_text(s, " Opponent offered a trade!", TextStyle{14}, COL_GOLD, 520, 155);
        } else {
            draw_text(s, "Start a trade by clicking the button below.", TextStyle{14}, COL_DARK_GRAY, 520, 155);
        }
        if (v.has_studio) {
            const Rect b = trade_offer_rect();
            draw_rect(s, v.offered ? Color{220, 80, 80} : Color{40, 200, 180}, b, 0, 10);
            draw_drawn_rect(s, COL_NEAR_BLACK, b, 2, 10);
            draw_text_centered(s, v.offered ? " Cancel Trade Offer" : " Offer My Drawings", TextStyle{15, true},
                               COL_WHITE, b.centerx(), b.centery());
        }
        draw_text(s, "Both players must offer to complete the trade.", TextStyle{13}, COL_GRAY, 520, 270);
        draw_text(s, "Traded drawings will be saved to your locker.", TextStyle{13}, COL_GRAY, 520, 290);
        draw_text(s, "Your own drawings are kept as the preset 'Before trade'.", TextStyle{13}, COL_GRAY, 520, 310);
        if (v.lost) {
            draw_text(s, "The connection to the other player was lost.", TextStyle{14, true}, COL_RED, 520, 345);
        }
        // Moves down from 345 to 370 when the lost-connection line takes its place.
        draw_text(s, "Press ESC to return to the drawing phase", TextStyle{13}, COL_DARK_GRAY, 520, v.lost ? 370 : 345);
        return;
    }
    const char* const lines[] = {"You're not in a multiplayer session.",
                                 "",
                                 "To trade drawings:",
                                 "  1. Go to  PLAY and host or join a game",
                                 "  2. In the drawing phase, come back here",
                                 "  3. Click 'Offer My Drawings' to start a trade",
                                 "",
                                 "Both players must offer for the trade to happen."};
    for (int k = 0; k < 8; ++k) {
        // Empty entries draw nothing but still count in k, which leaves a blank line of 22 pixels.
        if (lines[k][0] == '\0') continue;
        const Color c = k == 0 ? COL_NEAR_BLACK : k == 2 ? COL_BLUE : COL_DARK_GRAY;
        draw_text(s, lines[k], TextStyle{14}, c, 520, 160 + 22 * k);
    }
}
