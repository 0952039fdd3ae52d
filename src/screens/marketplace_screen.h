// The marketplace behind the SHOP tab: the Vorivo Duvu balance and one card per
// item with its icon, description, price and a BUY / OWNED / "Need n more
// Vorivo Duvu" button, and a line saying whose balance it is.
#pragma once

#include <SDL2/SDL.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

// How long (frames) a purchase message stays up.
inline constexpr int MARKETPLACE_MSG_FRAMES = 180;
// The currency's name, and its short form where space is short.
inline constexpr const char* CURRENCY_NAME = "Vorivo Duvu";
inline constexpr const char* CURRENCY_SHORT = "VD";
// The line under the cards: the lobby server keys balance and items by the
// installation's serial, so every local profile sees the same ones.
inline constexpr const char* SHOP_SHARED_NOTE =
    "Your Vorivo Duvu and items belong to this computer's installation and are shared by all its profiles.";
// The hint at the bottom: how Vorivo Duvu is earned.
inline constexpr const char* SHOP_EARN_HINT = "Earn Vorivo Duvu by winning fights!   0.5 VD/kill     10 VD/level up";

// An item's description as card lines: each "\n" part wrapped on its own, a
// line growing while it stays at most 28 characters.
std::vector<std::string> wrap_item_desc(std::string_view desc);
// The badge text: " {dust} Vorivo Duvu" with one decimal.
std::string balance_text(double dust);
// The price pill's text: " {cost} Vorivo Duvu".
std::string price_text(int cost);
// The disabled button's text: "Need {n} more Vorivo Duvu", n = cost - dust rounded half to even.
std::string need_more_text(int cost, double dust);
// The success message for an item id: "✓ Bought Cursor Hat!", followed by
// where it is worn or changed: " Equipped - change it in LOCKER > Items" when
// it was equipped at once, " Equip it in LOCKER > Items" otherwise.
std::string bought_message(std::string_view item_id, bool equipped);
// The failure message for an error text: "✗ {error}".
std::string purchase_failed_message(std::string_view error);

// An item's description as the card shows it: the Music Box names the
// player's keys for it ("E", "E / Q") where the text says "Press E", or where
// to set one when it has none ("-").
std::string shown_item_desc(std::string_view item_id, std::string_view desc, std::string_view throw_keys);

// Draws the screen, navigation bar included, and returns every item's button
// rectangle by item id (owned and unaffordable ones too). The purchase message
// `msg` is drawn while `msg_timer` is above 0, and `msg_timer` goes down by one
// each call; a message starting with "✓" is a success (green), any other a
// failure (red).
std::map<std::string, Rect> draw_marketplace_screen(SDL_Surface* surface, double dust,
                                                    const std::vector<std::string>& owned_items, long long tick,
                                                    const std::string& pname, int al, Point mouse,
                                                    const std::string& msg, int& msg_timer,
                                                    std::string_view throw_keys = "E");
