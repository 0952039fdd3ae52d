// What a networked match draws over the solo match's view: the multiplayer
// labels and, on a guest that lost its host, the connection-lost card.
#pragma once

#include <SDL2/SDL.h>

#include <string>

// "MULTIPLAYER" at the right, the session's address in the middle (the
// host's join code and address, or the host the guest is connected to) and
// " Disconnected" below it when `lost`. `address` is the host peer's display
// address on the host, the guest socket's remote address ("???" when none)
// on the guest.
// `via_relay`: the session runs through the relay, where the address would
// be the relay's (or none, in the page), so the label says so instead.
void draw_multi_labels(SDL_Surface* surface, bool is_host, const std::string& address, bool lost,
                       bool via_relay = false);

// The guest's card once its connection is gone: why, and how to leave.
void draw_connection_lost(SDL_Surface* surface);

// The card once the other side ended the session on purpose: `why` (for
// example "The host left the session.") and how to go on.
void draw_session_ended(SDL_Surface* surface, const std::string& why);
