// Requests to inkclash-pubsub: one connection's bytes through the web
// server's request reading, the topic routes, publishing and reading on an
// in-memory board. Each input meets an empty board (so an input behaves the
// same whenever it is run again) on the real board's rules.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "address_limiter.h"
#include "http_feed.h"
#include "pubsub_routes.h"
#include "topic_board.h"

namespace {

// The routes hold one store for the server's life; this one hands every
// call to the board of the current input.
class FreshBoard : public TopicStore {
public:
    void renew() { board_ = std::make_unique<TopicBoard>(TopicBoardLimits{}); }
    Published publish(const std::string& topic, const std::string& text, long long now) override {
        return board_->publish(topic, text, now);
    }
    std::optional<std::vector<TopicMessage>> read_topic(const std::string& topic,
                                                        std::optional<long long> since_seconds,
                                                        long long now) override {
        return board_->read_topic(topic, since_seconds, now);
    }
    const TopicBoardLimits& limits() const override { return board_->limits(); }

private:
    std::unique_ptr<TopicBoard> board_ = std::make_unique<TopicBoard>(TopicBoardLimits{});
};

struct PubsubServer {
    FreshBoard board;
    AddressLimiter publishes{1e12, 1e12};
    AddressLimiter reads{1e12, 1e12};
    LobbyHttpServer http{fuzz_support::fuzz_connection_bounds(), [](const std::string&) {}};
    PubsubServer() {
        install_pubsub_routes(http.routes(), board, publishes, reads, [] { return 1800000000LL; });
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PubsubServer server;
    server.board.renew();
    fuzz_support::serve_bytes(server.http, data, size);
    return 0;
}
