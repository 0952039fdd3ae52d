/*
 * Draws two full-screen overlays, each a translucent veil with a centred panel on top. The ready
 * card first turns the player's bindings into rows of plain strings, then lays them out downwards
 * from a running y. Its panel height is summed before anything is painted, so that sum and the
 * later steps of y must change together. Nothing is kept between calls: the blinking comes from
 * the tick passed in.
 */
#include "match/match_overlays.h"

#include <algorithm>

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "render/fitted_text.h"
#include "render/pad_layout.h"
#include "render/palette.h"

namespace {

constexpr int READY_PANEL_W = 660;
constexpr int READY_ROW_H = 24;

// The four movement keys of one slot ("W A S D"), "arrows" for the arrow keys,
// or "" when a direction has no key there.
std::string movement_keys(const KeyBindings& kb, int slot) {
    // Paired by index with the arrows below, and also the order in which the labels are joined, so
    // both arrays must be reordered together.
    const GameAction dirs[] = {GameAction::move_up, GameAction::move_left, GameAction::move_down,
                               GameAction::move_right};
    const SDL_Scancode arrows[] = {SDL_SCANCODE_UP, SDL_SCANCODE_LEFT, SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT};
    bool all_arrows = true;
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const SDL_Scancode k = kb.key(dirs[i], slot);
        // One unbound direction discards the whole slot, even with the other three set, so the
        // card never shows a partial set of movement keys.
        if (k == SDL_SCANCODE_UNKNOWN) return "";
        all_arrows = all_arrows && k == arrows[i];
        if (!out.empty()) out += ' ';
        out += key_label(k);
    }
    return all_arrows ? "arrows" : out;
}

// Measures the text and style that came back from the fitting, not the ones asked for, so shrunken
// text still centres on cy: a height of 20 at cy 100 starts at 90.
void draw_fitted(SDL_Surface* s, const std::string& text, TextStyle style, Color c, int x, int cy, int max_w) {
    const FittedText f = shrink_to_fit(text, style, max_w);
    const Point size = text_size(f.text, f.style);
    draw_text(s, f.text, f.style, c, x, cy - size.y / 2);
}

}  // namespace

void draw_pause_menu(SDL_Surface* surface, Point mouse, Button* const* buttons, int count) {
    draw_rect(surface, Color(20, 20, 30, 160), Rect{0, 0, SCREEN_W, SCREEN_H});
    const Rect panel{SCREEN_W / 2 - 130, SCREEN_H / 2 - 110, 260, 220};
    draw_rect(surface, COL_WHITE, panel, 0, 12);
    draw_rect(surface, COL_MID_GRAY, panel, 2, 12);
    draw_text(surface, "GAME PAUSED", TextStyle{22, true}, COL_NEAR_BLACK, panel.centerx() - 70, panel.top() + 20);
    for (int i = 0; i < count; ++i) {
        // Hover is updated before drawing so that the button is painted for this frame's pointer.
        buttons[i]->check_hover(mouse);
        buttons[i]->draw(surface);
    }
}

std::vector<ControlLine> ready_control_lines(const KeyBindings& kb) {
    std::string move = movement_keys(kb, 0);
    const std::string second = movement_keys(kb, 1);
    // The separator goes in only when the first slot gave something: "W A S D / arrows" with both
    // slots, plain "arrows" with the second alone.
    if (!second.empty()) move += (move.empty() ? "" : " / ") + second;
    std::vector<ControlLine> lines;
    lines.push_back({"Move", move.empty() ? "-" : move, "Left stick"});
    lines.push_back({"Aim", "Mouse", "Right stick"});
    lines.push_back({"Fire", "Left button (hold)", "RT (hold)"});
    for (GameAction a : {GameAction::super, GameAction::hyper, GameAction::music_box, GameAction::pause}) {
        lines.push_back({std::string(action_label(a)), kb.keys_text(a), std::string(pad_label(a))});
    }
    return lines;
}

Rect draw_ready_overlay(SDL_Surface* surface, long long tick, const ReadyCard& card) {
    draw_rect(surface, Color(0, 0, 0, 140), Rect{0, 0, SCREEN_W, SCREEN_H});
    const std::vector<ControlLine> lines = ready_control_lines(card.keys);
    const int w = std::min(READY_PANEL_W, SCREEN_W - 40);
    // With the seven control lines this is 272, or 328 with both the gamepad hint (22) and the tip
    // (34).
    const int h = 24 + 30 + (card.pad_connected ? 22 : 0) + 14 + 20 + READY_ROW_H * static_cast<int>(lines.size()) +
                  (card.first_match ? 34 : 0) + 16;
    const Rect panel{SCREEN_W / 2 - w / 2, SCREEN_H / 2 - h / 2, w, h};
    draw_rect(surface, COL_WHITE, panel, 0, 15);
    draw_rect(surface, COL_BLUE, panel, 3, 15);

    int y = panel.y + 24;
    const char* text = IS_MOBILE ? "TAP SCREEN TO START!" : "PRESS SPACE TO START!";
    // Alternates colour every 15 ticks, a full cycle taking 30.
    draw_text_centered(surface, text, TextStyle{24, true}, tick % 30 < 15 ? COL_BLUE : COL_NEAR_BLACK, panel.centerx(),
                       y + 15);
    y += 30;
    if (card.pad_connected) {
        draw_text_centered(surface, "or press A or Start on the gamepad", TextStyle{14}, COL_DARK_GRAY, panel.centerx(),
                           y + 11);
        y += 22;
    }
    y += 14;

    // Three columns: the action, the keys and mouse, the gamepad (when one plays).
    const int inner = panel.w - 60;
    const int col_action = panel.x + 30;
    // Multiplies before dividing, as 22 / 100 alone is 0 in integers. A 660 panel has an inner
    // width of 600, which puts the keys at 132 and the gamepad at 420 from the action column; the
    // keys then get 276 pixels, or 456 without a gamepad.
    const int col_keys = col_action + inner * 22 / 100;
    const int col_pad = col_action + inner * 70 / 100;
    const int keys_w = (card.pad_connected ? col_pad : panel.right() - 30) - col_keys - 12;
    const int pad_w = panel.right() - 30 - col_pad;
    const TextStyle head{12, true};
    draw_text(surface, "KEYBOARD & MOUSE", head, COL_GRAY, col_keys, y);
    if (card.pad_connected) draw_text(surface, "GAMEPAD", head, COL_GRAY, col_pad, y);
    y += 20;
    for (const ControlLine& l : lines) {
        const int cy = y + READY_ROW_H / 2;
        draw_fitted(surface, l.action, TextStyle{15, true}, COL_NEAR_BLACK, col_action, cy, col_keys - col_action - 8);
        draw_fitted(surface, l.keys, TextStyle{15}, COL_NEAR_BLACK, col_keys, cy, keys_w);
        if (card.pad_connected) draw_fitted(surface, l.pad, TextStyle{15}, COL_NEAR_BLACK, col_pad, cy, pad_w);
        y += READY_ROW_H;
    }
    if (card.first_match) {
        // This gap plus a 24-pixel line centred at y + 12 uses up the 34 reserved in the panel
        // height.
        y += 10;
        draw_fitted(surface, FIRST_MATCH_TIP, TextStyle{14, false, true}, COL_RED, panel.x + 30, y + 12, panel.w - 60);
    }
    return panel;
}
