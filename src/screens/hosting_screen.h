// The hosting screen: the join code and address a friend types in, shown
// while the host waits for the guest.
#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <string>

#include "platform/geometry.h"

// `display_ip` is the host peer's shown address, absent without a host peer
// (the screen then shows "?" for the address and the code). `failure` is the
// host peer's status when it could not listen (shown in red), else empty.
// The relay room behind the host, when a relay is set: its code while open,
// else what kept it from opening (shown in grey; the direct way still works).
struct HostingRelay {
    std::string code;
    std::string problem;
    // The host is reached through the relay only (the page): the room's code
    // is the join code, and there is no address to show.
    bool only = false;
};

void draw_hosting_screen(SDL_Surface* surface, long long tick, const std::string& pname, int al,
                         const std::optional<std::string>& display_ip, const std::string& failure, Point mouse,
                         const HostingRelay& relay = {});
