// inkclash-pubsub: the publish/subscribe notice board that online matchmaking
// announces hosts on. A topic is read with GET /{topic}/json (since=45s and
// the like; it answers at once with one JSON object per line) and published
// to with POST /{topic} (the message is the whole body).
//
//   inkclash-pubsub [--host ADDR] [--port N] [--cert PEM --key PEM] [--nats URL] [limits]
//
// Topics are kept in the process, or with --nats on that NATS server's
// JetStream, where several notice-board processes share them.
// Port 0 picks a free port. The first line on standard output is the base URL
// to give the game as INKCLASH_PUBSUB_URL; one line per request (method, path,
// status; never a message) goes to standard error.
#include <httplib.h>
#include <nats/nats.h>
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "address_limiter.h"
#include "lobby_http_server.h"
#include "nats_topic_board.h"
#include "serve_until_signal.h"
#include "pubsub_routes.h"
#include "topic_board.h"

namespace {

// Room for a request's line and headers besides its body.
constexpr size_t kMaxHeadBytes = 8 * 1024;

// The defaults here are repeated by hand in the text usage() prints, so a change to one must be
// made in both. An empty `nats` means topics stay in this process, and empty `cert` and `key` mean
// plain HTTP; main() tests for exactly that.
struct Options {
    std::string host = "127.0.0.1";
    int port = 8767;
    std::string cert, key;
    std::string nats;
    TopicBoardLimits board;
    double publish_burst = 20;
    double publish_refill = 0.5;
    double read_burst = 120;
    double read_refill = 4;
    int max_connections = 256;
    int max_connections_per_address = 32;
};

void usage() {
    std::fprintf(stderr,
                 "usage: inkclash-pubsub [--host ADDR] [--port N] [--cert PEM --key PEM] [--nats URL] [limits]\n"
                 "  defaults: --host 127.0.0.1 --port 8767; port 0 picks a free port;\n"
                 "  with --cert and --key it serves HTTPS; with --nats (nats://HOST:4222) the topics\n"
                 "  are kept on that NATS server's JetStream, shared by every board using it\n"
                 "limits (defaults):\n"
                 "  --topic-messages N              messages a topic keeps, the oldest going first (200)\n"
                 "  --keep-seconds N                seconds a message is kept (600)\n"
                 "  --max-topics N                  topics held at once; a new one beyond it gets 503 (1000)\n"
                 "  --message-bytes N               bytes in a message; longer ones get 413 (512)\n"
                 "  --publish-burst N               publishes per client address: a bucket of N (20)...\n"
                 "  --publish-refill R              ...refilled at R a second; beyond it 429 (0.5)\n"
                 "  --read-burst N                  other requests per client address: a bucket of N (120)...\n"
                 "  --read-refill R                 ...refilled at R a second; beyond it 429 (4)\n"
                 "  --max-connections N             open connections in all (256)\n"
                 "  --max-connections-per-address N open connections from one client address (32)\n");
}

// A plain decimal number within low..high, both ends included, or nothing. strtoll stops at the
// first character it cannot use, so "12x" leaves `end` on the x and is refused. An empty value
// would leave `end` on the terminator and pass as 0, hence its own test. errno is cleared first
// because strtoll sets it on overflow but never resets it.
std::optional<long long> whole_number(const std::string& value, long long low, long long high) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end || errno || v < low || v > high) return std::nullopt;
    return v;
}

// A number above 0 and up to a million, fractions allowed. The isfinite test is what stops "nan",
// which is neither <= 0 nor > 1e6 and would slip through both comparisons.
std::optional<double> rate(const std::string& value) {
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (value.empty() || *end || !std::isfinite(v) || v <= 0 || v > 1e6) return std::nullopt;
    return v;
}

// Takes the arguments as pairs of option and value. Anything unknown, incomplete or out of range
// gives no options at all, so main() never starts on half-read settings. An option given twice
// keeps its last value.
std::optional<Options> parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option in last place has no value to take, so it ends here too; this also keeps the
        // argv[++i] below within bounds.
        if (arg == "--help" || arg == "-h" || i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        std::optional<long long> n;
        std::optional<double> r;
        if (arg == "--host") {
            o.host = value;
        } else if (arg == "--port") {
            // The test asks whether a number came back, not whether it is nonzero, so "--port 0"
            // passes and asks for a free port.
            if (!(n = whole_number(value, 0, 65535))) return std::nullopt;
            o.port = static_cast<int>(*n);
        } else if (arg == "--cert") {
            o.cert = value;
        } else if (arg == "--key") {
            o.key = value;
        } else if (arg == "--nats") {
            // An empty URL, say from an unset shell variable, would otherwise read as "no --nats"
            // and quietly start a board that shares nothing.
            if (value.empty()) return std::nullopt;
            o.nats = value;
        } else if (arg == "--topic-messages") {
            if (!(n = whole_number(value, 1, 100000))) return std::nullopt;
            o.board.messages_per_topic = static_cast<size_t>(*n);
        } else if (arg == "--keep-seconds") {
            if (!(n = whole_number(value, 1, 7LL * 24 * 3600))) return std::nullopt;
            o.board.keep_seconds = *n;
        } else if (arg == "--max-topics") {
            if (!(n = whole_number(value, 1, 10000000))) return std::nullopt;
            o.board.max_topics = static_cast<size_t>(*n);
        } else if (arg == "--message-bytes") {
            if (!(n = whole_number(value, 1, 1024 * 1024))) return std::nullopt;
            o.board.message_bytes = static_cast<size_t>(*n);
        } else if (arg == "--publish-burst" || arg == "--read-burst") {
            // rate() alone would let 0.5 through; a burst must be at least 1, while a refill may
            // be a fraction of a request a second.
            if (!(r = rate(value)) || *r < 1) return std::nullopt;
            (arg == "--publish-burst" ? o.publish_burst : o.read_burst) = *r;
        } else if (arg == "--publish-refill" || arg == "--read-refill") {
            if (!(r = rate(value))) return std::nullopt;
            (arg == "--publish-refill" ? o.publish_refill : o.read_refill) = *r;
        } else if (arg == "--max-connections") {
            if (!(n = whole_number(value, 1, 100000))) return std::nullopt;
            o.max_connections = static_cast<int>(*n);
        } else if (arg == "--max-connections-per-address") {
            if (!(n = whole_number(value, 1, 100000))) return std::nullopt;
            o.max_connections_per_address = static_cast<int>(*n);
        } else {
            return std::nullopt;
        }
    }
    // Certificate and key come together or not at all; one alone is refused rather than falling
    // back to plain HTTP.
    if (o.cert.empty() != o.key.empty()) return std::nullopt;
    return o;
}

// The path as it goes into the log: printable ASCII without spaces, the rest
// as %XX, cut when long, so that a request can neither forge nor flood log
// lines.
std::string loggable_path(const std::string& path) {
    // Counts bytes of the path, not of the output: 100 bytes that all need escaping become 300
    // characters, plus the dots.
    constexpr size_t kShown = 100;
    std::string out;
    for (size_t i = 0; i < path.size() && i < kShown; ++i) {
        // Unsigned, so a byte such as 0xC3 prints as %C3; a negative char would widen to FFFFFFC3.
        // The percent sign is escaped as well (%25), so a path holding the text "%0A" cannot be
        // mistaken for a real line break.
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c > 0x20 && c < 0x7f && c != '%') {
            out += static_cast<char>(c);
        } else {
            // A percent sign, two hex digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    if (path.size() > kShown) out += "...";
    return out;
}

// The method is text from the client, so just these exact names reach the log; "get" in lower case
// becomes OTHER.
std::string loggable_method(const std::string& method) {
    for (const char* known : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
        if (method == known) return method;
    }
    return "OTHER";
}

}  // namespace

// Exits with 2 for bad arguments, 1 when something needed at startup fails, and otherwise with
// what serve_until_signal returns.
int main(int argc, char** argv) {
    const auto options = parse_args(argc, argv);
    if (!options) {
        usage();
        return 2;
    }

    // Done before any thread is started: a new thread inherits its creator's signal mask, so the
    // NATS client's and the server's threads get this one too.
    const sigset_t stop_signals = block_stop_signals();

    std::unique_ptr<TopicStore> store;
    if (options->nats.empty()) {
        store = std::make_unique<TopicBoard>(options->board);
    } else {
        // Connected before the server listens, so an unreachable NATS server ends the program
        // instead of failing every request.
        auto shared = std::make_unique<NatsTopicBoard>(options->board);
        std::string error;
        if (!shared->connect(options->nats, error)) {
            std::fprintf(stderr, "inkclash-pubsub: %s\n", error.c_str());
            return 1;
        }
        store = std::move(shared);
    }
    TopicStore& board = *store;
    // Two separate limiters, so a client that has used up its publishes can still read.
    AddressLimiter publishes(options->publish_burst, options->publish_refill);
    AddressLimiter reads(options->read_burst, options->read_refill);

    ConnectionBounds bounds;
    bounds.max_connections = options->max_connections;
    bounds.max_connections_per_address = options->max_connections_per_address;
    // With the default of 512 message bytes this is 8192 + 512 = 8704.
    bounds.max_request_bytes = kMaxHeadBytes + options->board.message_bytes;
    LobbyHttpServer server(bounds, [](const std::string& line) { std::fprintf(stderr, "[pubsub] %s\n", line.c_str()); });
    const bool tls = !options->cert.empty();
    if (tls && !server.use_tls(options->cert, options->key)) {
        std::fprintf(stderr, "inkclash-pubsub: cannot use certificate %s with key %s\n", options->cert.c_str(),
                     options->key.c_str());
        return 1;
    }
    httplib::Server& routes = server.routes();
    // The routes keep references to the board and both limiters, which must stay alive while
    // requests are served. The clock is wall time in Unix seconds, used for publishing and reading
    // alike, so message times and `since` are measured on the same scale.
    install_pubsub_routes(routes, board, publishes, reads,
                          [] { return static_cast<long long>(std::time(nullptr)); });
    routes.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::fprintf(stderr, "[pubsub] %s %s %d\n", loggable_method(req.method).c_str(),
                     loggable_path(req.path).c_str(), res.status);
    });

    // The port actually bound, which differs from the one asked for when that was 0; this one is
    // passed on below.
    const int port = server.bind(options->host, options->port);
    if (port <= 0) {
        std::fprintf(stderr, "inkclash-pubsub: cannot listen on %s port %d\n", options->host.c_str(), options->port);
        return 1;
    }
    const int status = serve_until_signal(server, stop_signals, options->host, port, tls);
    // The store goes here, not at the end of main(), because its NATS objects must be gone before
    // nats_Close() takes the library down. `board` refers to nothing from here on.
    store.reset();
    // The NATS client's own threads and buffers are let go before the end.
    if (!options->nats.empty()) nats_Close();
    return status;
}
