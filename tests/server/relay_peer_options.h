#pragma once

#include <string>

#include "net/peer_link.h"

namespace relay_test {

// A peer on a free port that meets the other player through the relay on
// 127.0.0.1 at `relay_port` (no router search).
inline PeerOptions peer_options_via_relay(int relay_port) {
    PeerOptions o = PeerOptions::on_port(0);
    o.try_upnp = false;
    o.relay_host = "127.0.0.1";
    o.relay_port = relay_port;
    return o;
}

}  // namespace relay_test
