// Requests to inkclash-lobby: one connection's bytes (request lines, headers,
// bodies, keep-alive requests one after another) through the web server's
// request reading, the /lobby routes and every action, on a throwaway
// SQLite store in a scratch folder (kept for the whole run, as the server
// keeps its file: making a new one for every input would cost more than the
// request).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "address_limiter.h"
#include "fuzz_support.h"
#include "http_feed.h"
#include "lobby_limits.h"
#include "lobby_routes.h"
#include "lobby_service.h"
#include "sqlite_lobby_store.h"

namespace {

struct LobbyServer {
    SqliteLobbyStore store{(fuzz_support::scratch_folder("lobby") / "lobby.db").string()};
    LobbyLimits limits;
    LobbyService service{store, limits};
    // Generous, so the fuzzer's requests reach the actions rather than the
    // per-address refusal (which the first requests still meet when a body
    // asks for it).
    AddressLimiter addresses{1e12, 1e12};
    LobbyHttpServer http{fuzz_connection_bounds_with(limits), [](const std::string&) {}};

    static ConnectionBounds fuzz_connection_bounds_with(const LobbyLimits& l) {
        ConnectionBounds b = fuzz_support::fuzz_connection_bounds();
        b.max_request_bytes = l.max_body_bytes + 64 * 1024;
        return b;
    }
    LobbyServer() {
        install_lobby_routes(http.routes(), service, addresses, limits.max_body_bytes);
        http.routes().set_logger([](const httplib::Request&, const httplib::Response&) {});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static LobbyServer server;
    fuzz_support::serve_bytes(server.http, data, size);
    return 0;
}
