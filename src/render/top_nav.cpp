/*
 * Lays out the navigation bar's tab slots, draws them with the player's name and level, and turns
 * a click into a tab index. Drawing and clicking both start from the same first slot position, so
 * a change to the slot layout moves the two together. Nothing is kept between calls: the caller
 * passes in the active tab and acts on the index returned.
 */
#include "render/top_nav.h"

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "render/drawn_rect.h"
#include "render/palette.h"

namespace {

Color active_fill(int i) {
    if (i == TAB_TRADE) return Color(40, 200, 180);
    if (i == TAB_SHOP) return COL_GOLD;
    return Color(255, 204, 0);
}

}  // namespace

int nav_first_slot_x(int screen_w) { return (screen_w - 9 * NAV_TAB_SLOT_W) / 2; }

// On a 1000-wide screen the first slot starts at (1000 - 756) / 2 = 122, so tab 8 is drawn from
// 122 + 672 + 2 = 796 to 876. The 2 pixels on each side leave a gap of 4 between boxes.
Rect nav_tab_rect(int screen_w, int i) { return Rect{nav_first_slot_x(screen_w) + NAV_TAB_SLOT_W * i + 2, 10, 80, 40}; }

void draw_top_nav(SDL_Surface* surface, int active_tab, long long, const std::string& pname, int al, Point mouse) {
    const int w = SCREEN_W;
    draw_rect(surface, COL_OFF_WHITE, Rect{0, 0, w, NAV_BAR_H});
    draw_drawn_rect(surface, COL_NEAR_BLACK, Rect{0, 0, w, NAV_BAR_H}, 2);
    const TextStyle label_style{11, true};
    for (int i = 0; i < static_cast<int>(NAV_TAB_LABELS.size()); ++i) {
        const Rect r = nav_tab_rect(w, i);
        Color fill = COL_WHITE, text = COL_DARK_GRAY;
        if (i == active_tab) {
            fill = active_fill(i);
            text = COL_NEAR_BLACK;
        } else if (r.contains(mouse.x, mouse.y)) {
            fill = Color(230, 230, 240);
            text = COL_NEAR_BLACK;
        }
        draw_rect(surface, fill, r, 0, 6);
        draw_drawn_rect(surface, COL_NEAR_BLACK, r, 2, 6);
        draw_text_centered(surface, std::string(NAV_TAB_LABELS[static_cast<size_t>(i)]), label_style, text,
                           r.centerx(), r.centery());
    }
    if (!pname.empty()) {
        // Between the last tab and the edge: a long name is drawn smaller, then cut.
        const int room = w - 10 - (nav_tab_rect(w, static_cast<int>(NAV_TAB_LABELS.size()) - 1).right() + 8);
        const std::string level = " (Lv " + std::to_string(al) + ")";
        TextStyle style{12, true};
        while (style.size > 10 && text_size(pname + level, style).x > room) --style.size;
        // Only the name is cut; the width of the level text is set aside first so that it stays
        // whole.
        const std::string who = fit_text(pname, style, room - text_size(level, style).x) + level;
        const Point size = text_size(who, style);
        // Right-aligned 10 pixels from the edge. A smaller font is moved down to stay level: size
        // 10 starts at y 23 instead of 22.
        draw_text(surface, who, style, COL_GOLD, w - 10 - size.x, 22 + (12 - style.size) / 2);
    }
}

std::optional<int> handle_top_nav_click(Point mpos) {
    if (mpos.y < 10 || mpos.y > 50) return std::nullopt;
    const int x0 = nav_first_slot_x(SCREEN_W);
    for (int i = 0; i < static_cast<int>(NAV_TAB_LABELS.size()); ++i) {
        if (mpos.x >= x0 + NAV_TAB_SLOT_W * i && mpos.x < x0 + NAV_TAB_SLOT_W * (i + 1)) return i;
    }
    // Tested after the slots, so a tab wins where the two areas overlap: on a 1000-wide screen
    // this area starts at 830, but SHOP's slot runs to 877.
    if (mpos.x >= SCREEN_W - 170) return TAB_PROFILES;
    return std::nullopt;
}
