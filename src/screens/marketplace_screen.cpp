#include "screens/marketplace_screen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "combat/marketplace.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/num.h"
#include "platform/program_values.h"
#include "render/drawn_rect.h"
#include "render/palette.h"
#include "platform/screen_text.h"
#include "render/top_nav.h"

namespace {

// draw_card uses literal offsets that add up to this width: 86 + 88 + 86 = 260 for the icon box
// and 20 + 220 + 20 = 260 for the button. A new CARD_W needs new offsets there, or both sit off
// centre.
constexpr int CARD_W = 260, CARD_H = 340, CARD_GAP = 40;
constexpr Color ICON_BOX_FILL{242, 242, 250};
constexpr Color OWNED_FILL{180, 230, 180};
constexpr Color OWNED_BORDER{80, 160, 80};
constexpr Color OWNED_TEXT{40, 130, 60};
constexpr Color FAILURE_TEXT{230, 60, 80};
constexpr Color WOOD{180, 130, 70};

// Text with its left edge at centre_x - width / 2 and its top at `top`.
void text_hcentred(SDL_Surface* s, const std::string& text, const TextStyle& style, Color c, int centre_x, int top) {
    const Point size = text_size(text, style);
    draw_text(s, text, style, c, centre_x - size.x / 2, top);
}

Vec2 v(int x, int y) { return Vec2{double(x), double(y)}; }

// A pointer arrow wearing a hat, placed around the icon box's centre (ix, iy). The highest point
// is the crown's top at iy - 42, two pixels inside the 88-pixel box, so there is hardly room to
// move it up.
void draw_cursor_hat(SDL_Surface* s, int ix, int iy) {
    const Point tip{ix - 14, iy - 20}, left{ix - 14, iy + 18}, notch{ix - 2, iy + 6}, right{ix + 16, iy + 18};
    draw_polygon(s, COL_NEAR_BLACK, {v(tip.x, tip.y), v(left.x, left.y), v(notch.x, notch.y), v(right.x, right.y)});
    // The smaller white arrow goes over the dark one, and the rim left uncovered is the outline.
    draw_polygon(s, COL_WHITE,
                 {v(tip.x + 3, tip.y + 4), v(left.x + 3, left.y - 6), v(notch.x + 2, notch.y - 3),
                  v(right.x - 5, right.y - 6)});
    const Rect brim{tip.x - 8, tip.y - 10, 24, 6};
    draw_rect(s, COL_GOLD, brim, 0, 3);
    draw_drawn_rect(s, COL_NEAR_BLACK, brim, 2, 3);
    // The crown ends at tip.y - 8 and the brim starts at tip.y - 10, so the crown has to come
    // second to cover the brim's top edge where they meet.
    const Rect crown{tip.x - 4, tip.y - 22, 16, 14};
    draw_rect(s, COL_GOLD, crown, 0, 4);
    draw_drawn_rect(s, COL_NEAR_BLACK, crown, 2, 4);
}

void draw_music_box(SDL_Surface* s, int ix, int iy) {
    const Rect box{ix - 22, iy - 14, 44, 32};
    draw_rect(s, WOOD, box, 0, 4);
    draw_drawn_rect(s, COL_NEAR_BLACK, box, 2, 4);
    draw_line(s, COL_NEAR_BLACK, v(box.left(), box.top() + 10), v(box.right(), box.top() + 10), 2);
    draw_circle(s, COL_NEAR_BLACK, v(box.right() - 7, box.top() + 5), 4);
}

// Ownership is tested before the balance, so an owned item reads OWNED even when the dust would
// not pay for it. A balance equal to the cost is enough to buy.
void draw_buy_button(SDL_Surface* s, const Rect& btn, int cost, double dust, bool owned, long long tick, Point mouse) {
    if (owned) {
        draw_rect(s, OWNED_FILL, btn, 0, 8);
        draw_drawn_rect(s, OWNED_BORDER, btn, 2, 8);
        draw_text_centered(s, "OWNED  ", TextStyle{15, true}, OWNED_TEXT, btn.centerx(), btn.centery());
    } else if (dust >= cost) {
        // While hovered, the yellow pulses about once in 52 ticks (2 * pi / 0.12). p stays within
        // -8 to 8, which keeps the green channel between 196 and 212.
        const int p = btn.contains(mouse) ? num::trunc_int(std::sin(static_cast<double>(tick) * 0.12) * 8) : 0;
        draw_rect(s, Color(255, std::max(190, 204 - p), 0), btn, 0, 8);
        draw_drawn_rect(s, COL_NEAR_BLACK, btn, 3, 8);
        draw_text_centered(s, "BUY", TextStyle{15, true}, COL_NEAR_BLACK, btn.centerx(), btn.centery());
    } else {
        draw_rect(s, COL_LIGHT_GRAY, btn, 0, 8);
        draw_drawn_rect(s, COL_MID_GRAY, btn, 2, 8);
        draw_text_centered(s, need_more_text(cost, dust), TextStyle{12}, COL_GRAY, btn.centerx(), btn.centery());
    }
}

// One item's card with its top-left at (cx, cy); returns its button.
Rect draw_card(SDL_Surface* s, const MarketplaceItem& item, int cx, int cy, double dust, bool owned, long long tick,
               Point mouse, std::string_view throw_keys) {
    const Rect card{cx, cy, CARD_W, CARD_H};
    draw_rect(s, COL_WHITE, card, 0, 10);
    draw_drawn_rect(s, COL_NEAR_BLACK, card, 3, 10);
    text_hcentred(s, std::string(item.name), TextStyle{18, true}, COL_NEAR_BLACK, card.centerx(), cy + 14);

    const Rect icon_box{cx + 86, cy + 46, 88, 88};
    draw_rect(s, ICON_BOX_FILL, icon_box, 0, 8);
    draw_drawn_rect(s, COL_MID_GRAY, icon_box, 1, 8);
    if (item.id == "cursor_hat") {
        draw_cursor_hat(s, icon_box.centerx(), icon_box.centery());
    } else if (item.id == "music_box") {
        draw_music_box(s, icon_box.centerx(), icon_box.centery());
    }

    const std::vector<std::string> lines = wrap_item_desc(shown_item_desc(item.id, item.desc, throw_keys));
    for (size_t k = 0; k < lines.size(); ++k) {
        text_hcentred(s, lines[k], TextStyle{13}, COL_DARK_GRAY, card.centerx(), cy + 144 + 17 * static_cast<int>(k));
    }

    const std::string price = price_text(item.cost);
    const TextStyle price_style{14, true};
    const Point psize = text_size(price, price_style);
    const Rect pill{card.centerx() - (psize.x + 22) / 2, cy + 240, psize.x + 22, 26};
    draw_rect(s, COL_GOLD, pill, 0, 13);
    draw_drawn_rect(s, COL_NEAR_BLACK, pill, 2, 13);
    draw_text(s, price, price_style, COL_NEAR_BLACK, pill.left() + 11, pill.centery() - psize.y / 2);

    const Rect btn{cx + 20, cy + 276, 220, 42};
    draw_buy_button(s, btn, item.cost, dust, owned, tick, mouse);
    return btn;
}

// The purchase message. Its leading mark ("✓" or "✗") is missing from some
// system fonts (Liberation Sans has neither); there it is drawn as strokes
// rather than as an empty box.
void draw_message(SDL_Surface* s, const std::string& msg, Color c, int centre_x, int top) {
    const TextStyle style{14, true};
    // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
    // test. Here tick means the check mark, not the frame counter.
    const bool tick = msg.rfind("✓", 0) == 0, cross = msg.rfind("✗", 0) == 0;
    TTF_Font* font = get_font(style);
    // The message is drawn as plain text when it has no mark, when no font could be had to ask, or
    // when the font has the glyph (U+2713 is the check, U+2717 the cross).
    if ((!tick && !cross) || !font || TTF_GlyphIsProvided32(font, tick ? 0x2713 : 0x2717)) {
        text_hcentred(s, msg, style, c, centre_x, top);
        return;
    }
    // Both marks take three bytes in UTF-8, so the length of one serves to cut off either. The
    // space after the mark stays in the text.
    const std::string rest = msg.substr(std::string("✓").size());
    const Point size = text_size(rest, style);
    constexpr int MARK_W = 11;
    // Mark and text are centred as one block; the strokes below stay inside the 11 pixels reserved
    // for the mark.
    const int x = centre_x - (MARK_W + size.x) / 2;
    const int my = top + size.y / 2;
    if (tick) {
        draw_lines(s, c, {v(x + 1, my), v(x + 4, my + 4), v(x + 10, my - 5)}, 2);
    } else {
        draw_line(s, c, v(x + 1, my - 4), v(x + 9, my + 4), 2);
        draw_line(s, c, v(x + 9, my - 4), v(x + 1, my + 4), 2);
    }
    draw_text(s, rest, style, c, x + MARK_W, top);
}

}  // namespace

std::string shown_item_desc(std::string_view item_id, std::string_view desc, std::string_view throw_keys) {
    constexpr std::string_view press = "Press E to throw!";
    const size_t at = desc.find(press);
    if (item_id != "music_box" || at == std::string_view::npos) return std::string(desc);
    const std::string line = throw_keys.empty() || throw_keys == "-" ? "Set a key to throw it in SETTINGS!"
                                                                      : "Press " + std::string(throw_keys) + " to throw!";
    return std::string(desc.substr(0, at)) + line + std::string(desc.substr(at + press.size()));
}

std::vector<std::string> wrap_item_desc(std::string_view desc) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t nl = desc.find('\n', start);
        const std::string_view source = desc.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        std::string line;
        for (const std::string& word : screen_text::split_spaces(source)) {
            // The joining space counts: a 20-character line takes a word of 7 (28 in total) but
            // not one of 8. On an empty line the space is leading and is trimmed off again.
            const std::string grown = line + " " + word;
            if (screen_text::length(grown) <= 28) {
                line = screen_text::trim(grown);
            } else {
                // The check keeps an overlong first word from leaving a blank line before it. Such
                // a word is not split; it stands alone at its full length.
                if (!line.empty()) lines.push_back(line);
                line = word;
            }
        }
        // Flushes the last line of this part. A blank part between two newlines adds nothing.
        if (!line.empty()) lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

std::string balance_text(double dust) {
    char buf[64];
    // snprintf cuts off text that would not fit in buf instead of writing past it.
    std::snprintf(buf, sizeof buf, " %.1f Vorivo Duvu", dust);
    return buf;
}

std::string price_text(int cost) { return " " + std::to_string(cost) + " " + CURRENCY_NAME; }

std::string need_more_text(int cost, double dust) {
    // nearbyint rounds halves to even in the default rounding mode.
    const int n = num::trunc_int(std::nearbyint(static_cast<double>(cost) - dust));
    return "Need " + std::to_string(n) + " more " + CURRENCY_NAME;
}

std::string bought_message(std::string_view item_id, bool equipped) {
    std::string name;
    bool after_letter = false;
    for (char c : item_id) {
        if (c == '_') c = ' ';
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter) c = after_letter ? static_cast<char>(std::tolower(c)) : static_cast<char>(std::toupper(c));
        after_letter = letter;
        name += c;
    }
    return "✓ Bought " + name + "!" + (equipped ? " Equipped - change it in LOCKER > Items" : " Equip it in LOCKER > Items");
}

std::string purchase_failed_message(std::string_view error) { return "✗ " + std::string(error); }

std::map<std::string, Rect> draw_marketplace_screen(SDL_Surface* surface, double dust,
                                                    const std::vector<std::string>& owned_items, long long tick,
                                                    const std::string& pname, int al, Point mouse,
                                                    const std::string& msg, int& msg_timer,
                                                    std::string_view throw_keys) {
    std::map<std::string, Rect> rects;
    if (!surface) return rects;
    const int w = SCREEN_W, h = SCREEN_H;
    draw_rect(surface, COL_OFF_WHITE, Rect{0, 0, w, h});
    draw_top_nav(surface, TAB_SHOP, tick, pname, al, mouse);

    const TextStyle title_style{32, true};
    const std::string title = " Marketplace";
    const Point tsize = text_size(title, title_style);
    draw_text(surface, title, title_style, COL_NEAR_BLACK, w / 2 - tsize.x / 2, 78);

    const TextStyle badge_style{16, true};
    const std::string balance = balance_text(dust);
    const Point bsize = text_size(balance, badge_style);
    const Rect badge{w / 2 - (bsize.x + 32) / 2, 78 + tsize.y + 10, bsize.x + 32, 32};
    draw_rect(surface, COL_GOLD, badge, 0, 16);
    draw_drawn_rect(surface, COL_NEAR_BLACK, badge, 2, 16);
    draw_text(surface, balance, badge_style, COL_NEAR_BLACK, badge.left() + 16, badge.centery() - bsize.y / 2);

    const int n = static_cast<int>(MARKETPLACE_ITEMS.size());
    const int row_w = n * CARD_W + (n - 1) * CARD_GAP;
    const int first_x = w / 2 - row_w / 2;
    const int card_y = badge.bottom() + 30;
    for (int k = 0; k < n; ++k) {
        const MarketplaceItem& item = MARKETPLACE_ITEMS[static_cast<size_t>(k)];
        const bool owned = std::find(owned_items.begin(), owned_items.end(), item.id) != owned_items.end();
        rects[std::string(item.id)] =
            draw_card(surface, item, first_x + (CARD_W + CARD_GAP) * k, card_y, dust, owned, tick, mouse, throw_keys);
    }

    text_hcentred(surface, SHOP_SHARED_NOTE, TextStyle{13}, COL_DARK_GRAY, w / 2, card_y + CARD_H + 16);
    text_hcentred(surface, SHOP_EARN_HINT, TextStyle{11, false, true}, COL_GRAY, w / 2, h - 30);

    if (msg_timer > 0) {
        --msg_timer;
        const bool success = msg.rfind("✓", 0) == 0;
        draw_message(surface, msg, success ? COL_GREEN : FAILURE_TEXT, w / 2, h - 70);
    }
    return rects;
}
