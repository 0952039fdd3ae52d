// One relay room: the host's end, the guest's end once one joined, and what
// has passed through it (counts only, never contents).
#pragma once

#include <cstdint>
#include <string>

#include "relay_end.h"

struct RelayRoom {
    std::string code;
    RelayEnd* host = nullptr;
    RelayEnd* guest = nullptr;
    std::string host_address;  // counted by rooms-per-address; empty when the host is elsewhere
    double opened_at = 0;
    double last_frame_at = 0;  // or the opening, before any frame
    std::uint64_t bytes_to_host = 0, bytes_to_guest = 0;
    std::uint64_t frames_to_host = 0, frames_to_guest = 0;

    RelayEnd* end(RelaySide side) const { return side == RelaySide::host ? host : guest; }
    RelayEnd* other(RelaySide side) const { return side == RelaySide::host ? guest : host; }
};
