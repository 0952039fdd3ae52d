// The trade centre behind the TRADE tab: the player's drawings and the offer
// button of a drawing trade.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <string>

#include "platform/geometry.h"

struct TradeCentreView {
    // The studio's six pictures in slot order (null where a slot is empty);
    // `has_studio` false hides the previews and the offer button.
    bool has_studio = false;
    std::array<SDL_Surface*, 6> pictures{};
    bool has_peer = false;
    bool lost = false;              // the session's connection is gone
    bool offered = false;           // this player's offer is on
    bool opponent_offered = false;  // the other player's offer stands
    long long tick = 0;
    std::string pname;
    int al = 1;
    Point mouse;
};

// The offer button (520, 200), 280 x 50.
Rect trade_offer_rect();

void draw_trade_centre(SDL_Surface* surface, const TradeCentreView& view);
