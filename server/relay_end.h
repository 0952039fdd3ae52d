// One side of a relay room as the room sees it: a player's connection to this
// process, or, when the room is shared through NATS, the relay process the
// other player is connected to. The room knows nothing else of how bytes move.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class RelaySide { host, guest };

class RelayEnd {
public:
    virtual ~RelayEnd() = default;

    // Queues `frames` (one or more whole frames) for this end's player, in
    // order. False when the end cannot take them: its player reads too slowly
    // and too much is already waiting (the room then closes).
    virtual bool deliver(std::string_view frames, std::size_t count) = 0;
    // The room is over: what is already queued still goes out, then the
    // connection ends. The room never touches the end afterwards.
    virtual void finish(const std::string& reason) = 0;
    // Who this end is, for the log: the player's address, or the NATS peer.
    virtual std::string describe() const = 0;
};
