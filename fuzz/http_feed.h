// Feeding one connection's bytes to a server as a client would send them:
// the bytes wait on one end of a local socket pair whose far end then hangs
// up, and the server serves the other end on this thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lobby_http_server.h"

namespace fuzz_support {

// Bounds that keep one fuzz input short: a request that stops arriving ends
// at once instead of after the real servers' seconds.
ConnectionBounds fuzz_connection_bounds();
// Serves `data` as one connection to `server` from 203.0.113.7 (the answers
// are read and dropped).
void serve_bytes(LobbyHttpServer& server, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz_support
