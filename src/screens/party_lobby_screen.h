// The party lobby where host and guest meet before drawing: both players side
// by side, the party's game mode, and the buttons to change it, start and leave.
#pragma once

#include <SDL2/SDL.h>

#include <map>
#include <string>
#include <vector>

#include "platform/geometry.h"

// The five party modes, by index, as the lobby shows them.
inline const std::vector<std::string> PARTY_MODE_NAMES{"Solo", "Against World", "Private PvP", "Online Matchmaking",
                                                       "Co-op Survival"};

// Draws the lobby and returns its buttons: "leave" always; "start",
// "mode_left" and "mode_right" on the host only. The host's panel is on the
// left whatever side draws. `mouse` is the pointer, for hovers.
std::map<std::string, Rect> draw_party_lobby(SDL_Surface* surface, long long tick, const std::string& pname, int al,
                                             SDL_Surface* host_image, SDL_Surface* client_image, bool is_host,
                                             int party_mode, const std::vector<std::string>& mode_names,
                                             const std::string& other_name, Point mouse);

// The size a character picture is shown at in a lobby panel: never enlarged,
// at most 194 x 184, whole pixels (truncated).
Point party_lobby_image_size(int w, int h);
