// The marketplace catalogue: the items Vorivo Duvu buys, in display order. The
// lobby server shares this file, so it needs nothing but the standard library.
#pragma once

#include <array>
#include <string_view>

struct MarketplaceItem {
    std::string_view id;
    std::string_view name;
    int cost;  // Vorivo Duvu
    std::string_view desc;  // two lines joined by one line break
};
inline constexpr std::array<MarketplaceItem, 2> MARKETPLACE_ITEMS{{
    {"cursor_hat", "Cursor Hat", 100, "Auto-fires a cursor attack\nthat stuns & pushes enemies 5s"},
    {"music_box", "Music Box", 111, "Press E to throw!\nFreezes or repels enemies (50/50)"},
}};
// The catalogue entry with this id, or null.
const MarketplaceItem* find_marketplace_item(std::string_view id);
