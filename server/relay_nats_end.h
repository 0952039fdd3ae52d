// The far side of a room shared through NATS, as an end of the room here:
// frames for it are published one per message on its subject, and the room's
// end is told with an empty message carrying the Inkclash-Relay-Closed header.
#pragma once

#include <nats/nats.h>

#include <string>

#include "relay_end.h"

// The header that ends a room, with the reason as its value.
constexpr const char* RELAY_CLOSED_HEADER = "Inkclash-Relay-Closed";

class RelayNatsEnd : public RelayEnd {
public:
    // Publishes on `subject` through `connection` (which outlives it).
    RelayNatsEnd(natsConnection* connection, std::string subject);

    bool deliver(std::string_view frames, std::size_t count) override;
    void finish(const std::string& reason) override;
    std::string describe() const override { return "another relay"; }

    // Until the other process has taken the join, nothing is sent to it: a
    // refused guest must not touch another guest's room.
    bool accepted = false;

private:
    natsConnection* const connection_;
    const std::string subject_;
};
