// What the two-player drawing phase draws over the studio: the host's join
// code badge, the guest's connection badge, and the waiting and lost overlays.
#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <string>

// How the host's router mapping stands.
enum class UpnpBadge { pending, public_code, lan_only };

// The host's badge in the top right corner; `code` is the join code shown
// (the public address's once the mapping succeeded, else the local one).
void draw_host_code_badge(SDL_Surface* surface, UpnpBadge state, const std::string& code, long long tick);
// The guest's badge: connected to the host or not.
void draw_guest_link_badge(SDL_Surface* surface, bool connected);
// "CONNECTION LOST!" over the whole screen.
void draw_connection_lost_overlay(SDL_Surface* surface);
// A veiled panel with one blinking-dots line (the waiting overlays of both sides).
void draw_waiting_overlay(SDL_Surface* surface, bool host_side, const std::string& text, long long tick);
