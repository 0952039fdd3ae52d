// Scaling down a picture that travels as base64 PNG text. Peers use it to
// make a sprite bundle small enough to send (the network layer cannot decode
// pictures itself, so the session hands this down in its peer options).
#pragma once

#include <optional>
#include <string>

#include "net/peer_link.h"

// The picture with both sides scaled smoothly by `factor` (at least one pixel
// each), encoded again; absent for text that is not a picture.
std::optional<std::string> shrink_b64_picture(const std::string& picture_b64, double factor);

// Peer options whose sends scale oversized sprite bundles down with
// shrink_b64_picture; the session's peers are made with these.
PeerOptions session_peer_options(int port = NET_PORT);
