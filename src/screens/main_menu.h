// The home screen behind the PLAY tab: the game-mode card, the player's fighter
// on its pedestal, READY (or CANCEL while matchmaking) and the status lines.
#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

// What the menu shows; all of it is owned by the frame loop.
struct MenuView {
    int selected_mode = 0;                 // index into GAME_MODES
    SDL_Surface* char_image = nullptr;     // the profile's character as loaded for play, or null
    SDL_Surface* pet_image = nullptr;      // the pet, or null; shown from Art Pass level 30
    std::string matchmaking_state = "idle";  // "idle", "searching" or "hosting"
    // While hosting: the join code of the host peer's display address; absent
    // while no host peer exists yet (the line then shows "...").
    std::optional<std::string> host_code;
    // The last search ended because the matchmaking topic could not be read.
    bool matchmaking_unreachable = false;
    bool update_available = false;
    // The page could not store the game's data (the browser refused it).
    bool storage_refused = false;
    std::string latest_version;            // shown in the update banner
    Point mouse;                           // hover of the tabs and READY
};

// The places the frame loop tests clicks against.
struct MenuHits {
    Rect mode_card;
    Rect ready;
    std::optional<Rect> update_banner;  // only while an update is announced
};

// The mode card (60, 110), 270 x 480; clicking it cycles the mode.
Rect menu_mode_card_rect();
// READY / CANCEL: (W - 300, H - 125), 240 x 65.
Rect menu_ready_rect();
// The update banner: the bottom 40 pixels of the screen.
Rect menu_update_banner_rect();

// A mode description as the card's lines (a line grows while it stays under 28 characters).
std::vector<std::string> wrap_mode_desc(std::string_view desc);
// The line above READY: "SEARCHING FOR MATCH...", "HOSTING... CODE: {code}",
// "CANNOT REACH MATCHMAKING" when idle after a search that could not read the
// topic, or "" when idle.
std::string matchmaking_line(const std::string& state, const std::optional<std::string>& host_code,
                             bool unreachable = false);

// Draws the whole main menu, navigation bar included; `tick` drives the
// animations, `al` is the Art Pass level and `pname` the profile name.
MenuHits draw_menu(SDL_Surface* surface, long long tick, int al, const std::string& pname, const MenuView& view);
