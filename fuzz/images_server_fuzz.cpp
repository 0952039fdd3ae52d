// Requests to inkclash-images: one connection's bytes through the web
// server's request reading (the same library's), the generation route and
// the painting of the answer's picture.
#include <cstddef>
#include <cstdint>

#include "http_feed.h"
#include "image_service.h"

namespace {

struct ImagesServer {
    ImageService service{std::string("fuzz-token")};
    LobbyHttpServer http{one_request_bounds(), [](const std::string&) {}};
    // One request per connection: a picture of 1024 x 1024 takes a third of
    // a second to paint under the sanitizers, so a connection asking for
    // several would pass the time allowed for one input doing honest work.
    static ConnectionBounds one_request_bounds() {
        ConnectionBounds b = fuzz_support::fuzz_connection_bounds();
        b.keepalive_requests = 1;
        return b;
    }
    ImagesServer() {
        http.routes().set_payload_max_length(ImageService::MAX_BODY_BYTES);
        install_image_routes(http.routes(), service, false);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ImagesServer server;
    fuzz_support::serve_bytes(server.http, data, size);
    return 0;
}
