/*
 * Computes where the studio's controls stand and draws its picture editor, items panel and message
 * line. Positions start from the square of studio_frame: the tabs hang to its left, and
 * picture_column places the palette, brush, preview and preset buttons to its right.
 * draw_picture_editor takes that finished column, so drawing and click tests can share one set of
 * rectangles. The items panel works likewise through item_button_rect and returns its buttons by
 * item id.
 */
#include "studio/studio_screen.h"

#include <algorithm>
#include <array>

#include "combat/marketplace.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/drawn_rect.h"
#include "render/palette.h"

namespace {

// What the Items tab says about each marketplace item.
struct ItemCard {
    // Matched against the ids in MARKETPLACE_ITEMS; an entry with another spelling would not be
    // found.
    std::string_view id;
    std::string_view line1, line2;
};
constexpr std::array<ItemCard, 2> ITEM_CARDS{{
    {"cursor_hat", "Auto-fires cursor attacks", "that stun & push enemies."},
    {"music_box", "Press E in-game to throw.", "Freezes or repels nearby bots."},
}};

// Null for an item without an entry; draw_items_panel then leaves out the two description lines
// and still draws the card.
const ItemCard* card_text(std::string_view id) {
    for (const ItemCard& c : ITEM_CARDS) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

bool holds(const std::vector<std::string>& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

constexpr Color CHECKER_DARK{237, 237, 242};

}  // namespace

// The centre stays 80 left of and 10 below the screen's middle whatever the side, so a larger
// picture grows in all directions.
Rect studio_frame(int side) {
    return Rect{SCREEN_W / 2 - 80 - side / 2, SCREEN_H / 2 + 10 - side / 2, side, side};
}

// Tabs are 32 high at a spacing of 36, leaving gaps of 4, and end 15 pixels left of the frame.
Rect studio_tab_rect(const Rect& frame, int i) { return Rect{frame.x - 135, frame.y + 36 * i, 120, 32}; }

Rect fight_button_rect() { return Rect{SCREEN_W / 2 + 160, SCREEN_H - 80, 160, 50}; }

Rect trade_button_rect() { return Rect{SCREEN_W / 2 - 40, SCREEN_H - 80, 160, 50}; }

PictureColumn picture_column(const Rect& frame, int palette_size) {
    // The column is filled from top to bottom, each position building on the one before. For a 64
    // pixel frame the label's 132 wins over 64 + 24 = 88; from a width of 108 on the frame
    // decides.
    PictureColumn c;
    // Clear of the "Drawing: Hypercharge" label under a small picture, too.
    c.px = std::max(frame.right() + 24, frame.x + 132);
    // Beside the picture's top, but never so low that the preset buttons reach
    // the reminder line 100 pixels above the bottom (a small picture with the full palette).
    const int rows_needed = (palette_size + 2) / 3;
    // The bracket is the column's full height, made of the same steps as by, vy, wy and the button
    // height below, and must change with them. Twelve colours need 4 rows: 18 + 120 + 8 + 45 + 75
    // + 28 = 294, so py is at most SCREEN_H - 396.
    c.py = std::min(frame.y - 20, SCREEN_H - 102 - (18 + 30 * rows_needed + 8 + 45 + 75 + 28));
    for (int i = 0; i < palette_size; ++i) {
        // Three to a row: swatch 4 is in column 1 of row 1, at px + 30 and py + 48. Squares of 26
        // leave gaps of 4.
        c.swatches.push_back(Rect{c.px + 30 * (i % 3), c.py + 18 + 30 * (i / 3), 26, 26});
    }
    // Rounded up, so a partly filled row counts whole: 7 colours take 3 rows, 12 take 4.
    const int rows = (palette_size + 2) / 3;
    c.by = c.py + 18 + 30 * rows + 8;
    c.vy = c.by + 45;
    c.wy = c.vy + 75;
    // Side by side: stacked, the lower one reached the reminder line above FIGHT!.
    c.save_preset = Rect{c.px, c.wy, 108, 28};
    c.load_preset = Rect{c.px + 114, c.wy, 108, 28};
    return c;
}

// The order matters: the checkerboard goes first so that it shows through the picture's
// transparent pixels, and the border last so that the picture cannot cover it.
void draw_picture_editor(SDL_Surface* surface, const Rect& frame, SDL_Surface* picture, std::string_view tab_label,
                         const PictureColumn& col, const std::vector<Color>& colors, int color_idx, int brush_size,
                         SDL_Surface* preview) {
    // Transparency checkerboard: white squares first as one fill, then the grey ones.
    fill_rect(surface, frame, COL_WHITE);
    // Counted from the width and used for the rows as well, which relies on the frame being
    // square. With a side of 128 there are 12 cells, and the last 8 pixels stay white.
    const int cells = frame.w / 10;
    for (int row = 0; row < cells; ++row) {
        // Even rows start at column 1 and odd rows at column 0, which staggers the grey squares.
        for (int column = (row + 1) % 2; column < cells; column += 2) {
            fill_rect(surface, Rect{frame.x + 10 * column, frame.y + 10 * row, 10, 10}, CHECKER_DARK);
        }
    }
    if (picture) blit(surface, picture, frame.x, frame.y);
    draw_rect(surface, COL_NEAR_BLACK, frame, 3, 2);
    draw_text(surface, "Drawing: " + std::string(tab_label), TextStyle{12}, COL_DARK_GRAY, frame.x, frame.bottom() + 6);

    draw_text(surface, "Colors", TextStyle{13}, COL_NEAR_BLACK, col.px, col.py);
    // Stops at the shorter of the two lists, so a column laid out for another palette size cannot
    // index past the colours.
    for (size_t i = 0; i < col.swatches.size() && i < colors.size(); ++i) {
        const Rect& r = col.swatches[i];
        draw_rect(surface, colors[i], r, 0, 4);
        if (static_cast<int>(i) == color_idx) {
            draw_rect(surface, COL_NEAR_BLACK, r, 3, 4);
        } else {
            draw_rect(surface, COL_MID_GRAY, r, 1, 4);
        }
    }

    // An index outside the palette gives a near-black sample instead of reading past the list.
    const Color paint = color_idx >= 0 && color_idx < static_cast<int>(colors.size()) ? colors[color_idx] : COL_NEAR_BLACK;
    draw_text(surface, "Brush: " + std::to_string(brush_size) + "px", TextStyle{12}, COL_DARK_GRAY, col.px, col.by);
    draw_circle(surface, paint, Vec2{double(col.px + 35), double(col.by + 24)}, brush_size);

    draw_text(surface, "Preview:", TextStyle{12}, COL_DARK_GRAY, col.px, col.vy);
    const Rect box{col.px, col.vy + 14, 52, 52};
    draw_rect(surface, COL_WHITE, box, 0, 4);
    draw_rect(surface, COL_MID_GRAY, box, 1, 4);
    // The offset of 4 inside the 52 pixel box leaves an even margin around a preview of 44 pixels.
    if (preview) blit(surface, preview, col.px + 4, col.vy + 18);

    draw_rect(surface, Color(60, 160, 80), col.save_preset, 0, 7);
    draw_rect(surface, Color(60, 100, 200), col.load_preset, 0, 7);
    const TextStyle label{12, true};
    draw_text(surface, " Save Preset", label, COL_WHITE, col.save_preset.x + 5, col.save_preset.y + 7);
    draw_text(surface, " Load Preset", label, COL_WHITE, col.load_preset.x + 5, col.load_preset.y + 7);
}

// Repeats the card geometry of draw_items_panel (40 in, 280 apart, 70 down, 240 high), so both
// must change together. Card 1 starts at frame.x + 320 and its button at frame.x + 340, frame.y +
// 260.
Rect item_button_rect(const Rect& frame, int card) {
    const int card_x = frame.x + 40 + 280 * card;
    const int card_bottom = frame.y + 70 + 240;
    return Rect{card_x + 20, card_bottom - 50, 200, 36};
}

std::string music_box_card_line(std::string_view throw_keys, int width) {
    // Both an empty text and a lone dash count as no key being set.
    if (throw_keys.empty() || throw_keys == "-") return "Set a throw key in SETTINGS.";
    const std::string keys(throw_keys);
    const std::string line = "Press " + keys + " in-game to throw.";
    if (text_size(line, TextStyle{14}).x <= width) return line;
    // Reached only when the full sentence is too wide: a shorter wording is tried, cut to the
    // width by fit_text.
    return fit_text("Throw: " + keys, TextStyle{14}, width);
}

std::map<std::string, Rect> draw_items_panel(SDL_Surface* surface, const Rect& frame,
                                             const std::vector<std::string>& owned,
                                             const std::vector<std::string>& equipped,
                                             std::string_view throw_keys) {
    // Tall enough for the item cards (240 high, 70 below the panel's top).
    const Rect panel{frame.x, frame.y, 680, std::max(frame.h, 330)};
    draw_rect(surface, COL_WHITE, panel, 0, 14);
    draw_drawn_rect(surface, COL_NEAR_BLACK, panel, 2, 14);
    draw_text(surface, " Locker Items & Accessories", TextStyle{22, true}, COL_NEAR_BLACK, panel.x + 20, panel.y + 15);
    draw_text(surface, "Equip owned marketplace items to activate them in-game.", TextStyle{14}, COL_GRAY,
              panel.x + 20, panel.y + 42);

    std::map<std::string, Rect> buttons;
    const TextStyle line_style{14};
    const TextStyle label_style{12, true};
    for (size_t i = 0; i < MARKETPLACE_ITEMS.size(); ++i) {
        const MarketplaceItem& item = MARKETPLACE_ITEMS[i];
        // The second card spans 320 to 560 of the panel's 680 pixels; a third would end at 840, so
        // adding one needs a new layout.
        const Rect card{panel.x + 40 + 280 * static_cast<int>(i), panel.y + 70, 240, 240};
        draw_rect(surface, Color(250, 250, 250), card, 0, 10);
        draw_drawn_rect(surface, COL_NEAR_BLACK, card, 2, 10);
        draw_text(surface, std::string(item.name), TextStyle{16, true}, COL_NEAR_BLACK, card.x + 20, card.y + 15);
        if (const ItemCard* text = card_text(item.id)) {
            const std::string first =
                item.id == "music_box" ? music_box_card_line(throw_keys, card.w - 40) : std::string(text->line1);
            draw_text(surface, first, line_style, COL_DARK_GRAY, card.x + 20, card.y + 42);
            draw_text(surface, std::string(text->line2), line_style, COL_DARK_GRAY, card.x + 20, card.y + 60);
        }

        const Rect b = item_button_rect(frame, static_cast<int>(i));
        const std::string id(item.id);
        // Ownership is tested first, so an item listed as equipped but not owned still reads NOT
        // OWNED.
        if (!holds(owned, id)) {
            draw_rect(surface, COL_LIGHT_GRAY, b, 0, 6);
            draw_drawn_rect(surface, COL_MID_GRAY, b, 2, 6);
            draw_text_centered(surface, "NOT OWNED", label_style, COL_GRAY, b.centerx(), b.centery());
        } else {
            const bool on = holds(equipped, id);
            draw_rect(surface, on ? COL_GREEN : COL_BLUE, b, 0, 6);
            draw_drawn_rect(surface, COL_NEAR_BLACK, b, 2, 6);
            draw_text_centered(surface, on ? "EQUIPPED" : "EQUIP", label_style, COL_WHITE, b.centerx(), b.centery());
        }
        // Stored for items not owned too: finding a click in a box does not prove that the item
        // may be equipped.
        buttons[id] = b;
    }
    return buttons;
}

void draw_studio_message(SDL_Surface* surface, const std::string& text, Color color, int top) {
    const TextStyle style{15, true};
    // Measured with the same style it is drawn in, otherwise the text would sit off centre. It is
    // not wrapped or shortened.
    const Point size = text_size(text, style);
    draw_text(surface, text, style, color, SCREEN_W / 2 - size.x / 2, top);
}
