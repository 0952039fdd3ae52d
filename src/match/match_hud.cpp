/*
 * Draws the flat layers of the match screen onto the given surface, placed by the screen's size.
 * The floor can come from a picture cache, as nothing in it depends on the match. The status
 * strip's bars keep their shown values in the caller's HudBars, which a draw moves on. The end
 * overlay veils what was painted before it, so it goes after the field and the strip. Its buttons
 * are drawn from the same rectangle functions the click tests use, so picture and click area
 * agree.
 */
#include "match/match_hud.h"

#include <string>

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/num.h"
#include "render/bar.h"
#include "render/drawn_rect.h"
#include "render/picture_cache.h"

namespace {

constexpr int STILL_ARENA_FLOOR = 1;

void draw_arena_floor(SDL_Surface* surface) {
    fill(surface, COL_BG);
    const Rect& a = ARENA_RECT;
    draw_rect(surface, COL_ARENA_BG, a, 0, 6);
    for (int x = a.left(); x < a.right(); x += 64) {
        draw_line(surface, COL_ARENA_LINES, Vec2{double(x), double(a.top())}, Vec2{double(x), double(a.bottom())}, 1);
    }
    for (int y = a.top(); y < a.bottom(); y += 64) {
        draw_line(surface, COL_ARENA_LINES, Vec2{double(a.left()), double(y)}, Vec2{double(a.right()), double(y)}, 1);
    }
    // The wall goes last, over the ends of the grid lines.
    draw_rect(surface, COL_ARENA_BORDER, a, 2, 6);
}

}  // namespace

void draw_arena(SDL_Surface* surface, PictureCache* pictures) {
    if (pictures) {
        // The background, the floor, its grid and its wall stay the same while
        // the screen's size does: one copy of the whole screen a frame.
        pictures->lay_still(surface, STILL_ARENA_FLOOR, draw_arena_floor);
    } else {
        draw_arena_floor(surface);
    }
}

void draw_hud(SDL_Surface* surface, const PlayerState& p, HudBars& bars) {
    const int pad = 14;
    // The strip under the arena (which ends 40 pixels above the bottom), so
    // the HUD hides none of the arena.
    const int y0 = SCREEN_H - 37;
    draw_rect(surface, COL_WHITE.with_alpha(225), Rect{0, SCREEN_H - 40, SCREEN_W, 40});
    draw_line(surface, COL_LIGHT_GRAY, Vec2{0.0, double(SCREEN_H - 40)}, Vec2{double(SCREEN_W), double(SCREEN_H - 40)}, 2);

    const TextStyle level_style{18, true};
    const std::string level_text = "Lv " + std::to_string(p.level);
    draw_text(surface, level_text, level_style, COL_NEAR_BLACK, pad, y0 - 2);
    const int xb = pad + text_size(level_text, level_style).x + 12;

    // A maximum of 0 gives an empty bar instead of a division by zero.
    bars.sb_hp.update(p.max_hp > 0 ? double(p.hp) / p.max_hp : 0.0);
    const double hp_shown = bars.sb_hp.get();
    // The colour follows the eased value and the label the real one, so after a sudden hit the bar
    // may stay green a moment while the text already tells the low number.
    draw_bar(surface, xb, y0, HP_BAR_W, HP_BAR_H, hp_shown, hp_shown > 0.3 ? COL_GREEN : COL_RED, COL_LIGHT_GRAY,
             "HP " + std::to_string(p.hp) + "/" + std::to_string(p.max_hp));

    std::string xp_label = "MAX";
    // At the top level there is no next goal to divide by, so the bar runs full and reads MAX.
    if (p.level < MAX_LEVEL) {
        bars.sb_xp.update(p.xp_next > 0 ? double(p.xp) / p.xp_next : 0.0);
        xp_label = "XP " + std::to_string(p.xp) + "/" + std::to_string(p.xp_next);
    } else {
        bars.sb_xp.update(1.0);
    }
    draw_bar(surface, xb, y0 + HP_BAR_H + 4, XP_BAR_W, XP_BAR_H, bars.sb_xp.get(), COL_BLUE, COL_LIGHT_GRAY, xp_label);

    const int sx = xb + HP_BAR_W + 18;
    if (p.super_unlocked) {
        bars.sb_sup.update(p.super_charge / SUPER_CHARGE_MAX);
        // The percentage below is cut, not rounded: 99.9 reads 99%, so 100% is not shown for a
        // super that is not ready.
        const bool ready = p.super_charge >= 100;
        draw_bar(surface, sx, y0, SUP_BAR_W, SUP_BAR_H, bars.sb_sup.get(), ready ? COL_ORANGE : COL_PURPLE,
                 COL_LIGHT_GRAY,
                 ready ? "SUPER!" : "Super " + std::to_string(num::trunc_int(p.super_charge)) + "%");
        // This sits inside the super's branch, so the hyper bar needs both the unlocked super and
        // an ap_lv of 20. While it is hidden its eased value is not moved on.
        if (p.ap_lv >= 20) {
            const int hx = sx + SUP_BAR_W + 14;
            bars.sb_hyp.update(p.hyper_charge / HYPER_CHARGE_MAX);
            // Shown as ready only with both charges full: hyper 100 with super 40 still reads
            // "Hyper 100%" in purple.
            const bool hyper_ready = p.hyper_charge >= 100 && p.super_charge >= 100;
            draw_bar(surface, hx, y0, HYP_BAR_W, SUP_BAR_H, bars.sb_hyp.get(), hyper_ready ? COL_PINK : COL_PURPLE,
                     COL_LIGHT_GRAY,
                     hyper_ready ? "HYPER!" : "Hyper " + std::to_string(num::trunc_int(p.hyper_charge)) + "%");
        }
    }
    draw_text(surface, "Kills: " + std::to_string(p.kills), TextStyle{13, true}, COL_NEAR_BLACK, SCREEN_W - 80, y0);
}

// The two buttons stand evenly about the middle: RETRY ends 20 pixels left of it and MENU starts
// 20 pixels right, each 110 wide.
Rect game_over_retry_rect() { return Rect{SCREEN_W / 2 - 130, SCREEN_H / 2 + 40, 110, 45}; }
Rect game_over_menu_rect() { return Rect{SCREEN_W / 2 + 20, SCREEN_H / 2 + 40, 110, 45}; }
Rect game_over_back_rect() { return Rect{SCREEN_W / 2 - 100, SCREEN_H / 2 + 40, 200, 45}; }

namespace {

void overlay_button(SDL_Surface* surface, const Rect& r, const std::string& label, const TextStyle& font) {
    draw_rect(surface, COL_WHITE, r, 0, 8);
    draw_drawn_rect(surface, COL_NEAR_BLACK, r, 2, 8);
    draw_text_centered(surface, label, font, COL_NEAR_BLACK, r.centerx(), r.centery());
}

// "Time 1:23 * Best 2:45", or "Time 2:50 * NEW BEST!" with the praise in gold,
// or only the time when the profile's best is not known; centred on cx.
void draw_survival_line(SDL_Surface* surface, const SurvivalCard& card, const TextStyle& font, int cx, int y) {
    std::string text = "Time " + survival_time_text(card.survived_frames);
    std::string praise;
    if (card.best_frames && card.new_best) {
        text += " * ";
        praise = "NEW BEST!";
    } else if (card.best_frames) {
        text += " * Best " + survival_time_text(*card.best_frames);
    }
    const TextStyle praise_font{font.size, true};
    // Each part is measured in the font it is drawn with, so the two are centred as one line:
    // widths of 120 and 90 give 210, starting at cx - 105, with the praise from cx + 15.
    const int width = text_size(text, font).x + (praise.empty() ? 0 : text_size(praise, praise_font).x);
    const Rect first = draw_text(surface, text, font, COL_NEAR_BLACK, cx - width / 2, y);
    if (!praise.empty()) draw_text(surface, praise, praise_font, COL_GOLD, first.right(), y);
}

}  // namespace

void draw_game_over(SDL_Surface* surface, const PlayerState& p, long long, bool pvp, const SurvivalCard* survival) {
    // The veil is see-through, so the field still shows, and it goes first so that it does not
    // pale the texts.
    draw_rect(surface, COL_WHITE.with_alpha(185), Rect{0, 0, SCREEN_W, SCREEN_H});
    const TextStyle big{48, true};
    const TextStyle medium{20, false};
    const int cx = SCREEN_W / 2, cy = SCREEN_H / 2;
    if (pvp) {
        // Being alive is the whole test for winning, so this must be drawn only once the match is
        // decided; before that a living fighter would read as the winner.
        const std::string title = p.alive ? "VICTORY ROYALE" : "PLACED #2";
        draw_text(surface, title, big, p.alive ? COL_GOLD : COL_RED, cx - text_size(title, big).x / 2, cy - 80);
        draw_text(surface, "Kills: " + std::to_string(p.kills), medium, COL_NEAR_BLACK, cx - 40, cy - 10);
        overlay_button(surface, game_over_back_rect(), "BACK TO MENU", medium);
        return;
    }
    const std::string stats = "Level " + std::to_string(p.level) + " * Kills: " + std::to_string(p.kills);
    if (!survival) {
        draw_text(surface, "DEFEATED", big, COL_RED, cx - 120, cy - 80);
        draw_text(surface, stats, medium, COL_NEAR_BLACK, cx - 100, cy - 10);
    } else {
        // The title moves up to make room for the time line; both lines are centred.
        draw_text(surface, "DEFEATED", big, COL_RED, cx - 120, cy - 118);
        draw_text_centered_x(surface, stats, medium, COL_NEAR_BLACK, cx, cy - 50);
        draw_survival_line(surface, *survival, medium, cx, cy - 18);
    }
    overlay_button(surface, game_over_retry_rect(), "RETRY", medium);
    overlay_button(surface, game_over_menu_rect(), "MENU", medium);
}
