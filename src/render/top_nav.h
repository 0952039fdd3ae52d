// The navigation bar across the top of every screen after a profile is chosen:
// nine tabs and the player's name and level.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/geometry.h"

// Tab indexes, in bar order.
enum NavTab : int {
    TAB_PLAY = 0,
    TAB_LOCKER = 1,
    TAB_ARTPASS = 2,
    TAB_LEADER = 3,
    TAB_SETTINGS = 4,
    TAB_FRIENDS = 5,
    TAB_PROFILES = 6,
    TAB_TRADE = 7,
    TAB_SHOP = 8,
};
inline constexpr std::array<std::string_view, 9> NAV_TAB_LABELS{"PLAY",    "LOCKER",  "ART PASS", "LEADER", "SETTINGS",
                                                                "FRIENDS", "PROFILES", "TRADE",   "SHOP"};
inline constexpr int NAV_TAB_SLOT_W = 84;
inline constexpr int NAV_BAR_H = 60;

// The left edge of the first tab slot: (W - 9 * 84) / 2.
int nav_first_slot_x(int screen_w);
// Tab i's drawn rectangle (its slot is 84 wide; the drawn box is 80 x 40).
Rect nav_tab_rect(int screen_w, int i);

// Draws the bar with `active_tab` highlighted; `mouse` hovers the other tabs.
// "{pname} (Lv {al})" appears at the right when `pname` is not empty.
void draw_top_nav(SDL_Surface* surface, int active_tab, long long tick, const std::string& pname, int al,
                  Point mouse);
// The tab a click at `mpos` hits (the whole slot counts; the player label
// area gives PROFILES), or absent.
std::optional<int> handle_top_nav_click(Point mpos);
