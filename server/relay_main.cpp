// inkclash-relay: where two players meet when neither can reach the other
// directly. Both connect out to it; a host opens a room and gets its code, a
// guest joins by the code, and from then on the relay passes the game's
// frames both ways unchanged.
//
//   inkclash-relay [--host ADDR] [--port N] [--ws-port N] [--cert PEM --key PEM] [--nats URL] [limits]
//
// Port 0 picks a free port. The first line on standard output is the address
// served (tcp://HOST:PORT, or tls://HOST:PORT with a certificate), followed
// with --ws-port by a space and the WebSocket address (ws://HOST:PORT/relay,
// or wss://... with a certificate; plain WebSocket only on loopback); one line
// per room event (opened, joined, closed with the reason and byte counts;
// never a frame's contents) goes to standard error. With --nats several relay
// processes share their rooms through that NATS server.
#include <nats/nats.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "relay_limits.h"
#include "relay_nats_bridge.h"
#include "relay_server.h"
#include "relay_websocket.h"
#include "serve_until_signal.h"

namespace {

// Holds the parsed command line. A ws_port of -1 means no WebSocket, which leaves 0 free to mean a
// port picked by the system. After parse_args, cert and key are both set or both empty, so main
// tests cert alone.
struct Options {
    std::string host = "127.0.0.1";
    int port = 8768;
    int ws_port = -1;  // no WebSocket unless asked for
    std::string cert, key;
    std::string nats;
    RelayLimits limits;
};

void usage() {
    std::fprintf(stderr,
                 "usage: inkclash-relay [--host ADDR] [--port N] [--ws-port N] [--cert PEM --key PEM] [--nats URL]\n"
                 "                      [limits]\n"
                 "  defaults: --host 127.0.0.1 --port 8768; port 0 picks a free port;\n"
                 "  with --ws-port players in a browser connect there too, by WebSocket on path /relay\n"
                 "  (binary messages carry the same frames; plain only on a loopback --host, else TLS);\n"
                 "  with --cert and --key players connect with TLS (wss:// on the WebSocket port);\n"
                 "  with --nats (nats://HOST:4222) rooms are shared with every relay on that NATS server\n"
                 "limits (defaults):\n"
                 "  --max-connections N              open connections in all (1024)\n"
                 "  --max-connections-per-address N  open connections from one address (16)\n"
                 "  --rooms-per-address N            rooms one address holds open as host (4)\n"
                 "  --max-rooms N                    rooms open at once in this process (4096)\n"
                 "  --frame-bytes N                  largest frame body; a larger one ends the room (1000000)\n"
                 "  --room-bytes-per-second N        what each player of a room may send a second... (1000000)\n"
                 "  --room-burst-bytes N             ...in bursts of up to this much (4000000)\n"
                 "  --idle-seconds N                 a room with no frame this long closes (600)\n"
                 "  --hello-seconds N                a new connection says what it wants within this (10)\n"
                 "  --queued-bytes N                 waiting for a slow reader; beyond it, dropped (4194304)\n"
                 "  --write-seconds N                a reader that takes nothing this long is dropped (15)\n"
                 "  --hello-burst N                  opens and joins per address: a bucket of N... (20)\n"
                 "  --hello-refill R                 ...refilled at R a second (1)\n");
}

// Reads a decimal number from low to high, both included. strtoll stops at the first character it
// cannot use, so "12x" fails on *end; a number too big for it sets errno, which a success does not
// clear, hence the reset. An empty value needs its own test, because there *end is already the
// terminating zero.
std::optional<long long> whole_number(const std::string& value, long long low, long long high) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end || errno || v < low || v > high) return std::nullopt;
    return v;
}

// Unlike whole_number this takes fractions and exponents, so "0.5" and "1e6" pass. strtod also
// reads "inf" and "nan", which isfinite turns away; zero is refused too, so a rate or time limit
// cannot be switched off with 0.
std::optional<double> positive(const std::string& value, double high) {
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (value.empty() || *end || !std::isfinite(v) || v <= 0 || v > high) return std::nullopt;
    return v;
}

// A browser reaches a plain WebSocket only from the same machine; anywhere
// else a page needs wss:// (and a player's traffic deserves it).
bool loopback_host(const std::string& host) {
    // The name is compared, not resolved: another name that happens to point at this machine fails
    // both address parses below and counts as not loopback.
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

// Walks the arguments in pairs of name and value; a later option overrides an earlier one of the
// same name. Nothing returned makes main print the usage and exit. Checks that involve several
// options wait until the loop is over, since their order is free.
std::optional<Options> parse_args(int argc, char** argv) {
    Options o;
    RelayLimits& l = o.limits;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        std::optional<long long> n;
        std::optional<double> r;
        // count and amount leave the parsed number in n or r and say whether it was in range, so
        // *n and *r are read below only after a check that succeeded.
        auto count = [&](long long low, long long high) { return (n = whole_number(value, low, high)).has_value(); };
        auto amount = [&](double high) { return (r = positive(value, high)).has_value(); };
        if (arg == "--host") {
            o.host = value;
        } else if (arg == "--port") {
            if (!count(0, 65535)) return std::nullopt;
            o.port = static_cast<int>(*n);
        } else if (arg == "--ws-port") {
            if (!count(0, 65535)) return std::nullopt;
            o.ws_port = static_cast<int>(*n);
        } else if (arg == "--cert") {
            o.cert = value;
        } else if (arg == "--key") {
            o.key = value;
        } else if (arg == "--nats") {
            if (value.empty()) return std::nullopt;
            o.nats = value;
        } else if (arg == "--max-connections") {
            if (!count(1, 1000000)) return std::nullopt;
            l.max_connections = static_cast<int>(*n);
        } else if (arg == "--max-connections-per-address") {
            if (!count(1, 1000000)) return std::nullopt;
            l.max_connections_per_address = static_cast<int>(*n);
        } else if (arg == "--rooms-per-address") {
            if (!count(1, 1000000)) return std::nullopt;
            l.rooms_per_address = static_cast<int>(*n);
        } else if (arg == "--max-rooms") {
            if (!count(1, 1000000)) return std::nullopt;
            l.max_rooms = static_cast<int>(*n);
        } else if (arg == "--frame-bytes") {
            // The limit can be lowered but not raised above MAX_MESSAGE_BYTES, the default.
            if (!count(64, static_cast<long long>(MAX_MESSAGE_BYTES))) return std::nullopt;
            l.frame_bytes = static_cast<std::size_t>(*n);
        } else if (arg == "--room-bytes-per-second") {
            if (!amount(1e12)) return std::nullopt;
            l.room_bytes_per_second = *r;
        } else if (arg == "--room-burst-bytes") {
            if (!amount(1e12)) return std::nullopt;
            l.room_burst_bytes = *r;
        } else if (arg == "--idle-seconds") {
            if (!amount(7 * 24 * 3600)) return std::nullopt;
            l.idle_seconds = *r;
        } else if (arg == "--hello-seconds") {
            if (!amount(3600)) return std::nullopt;
            l.hello_seconds = *r;
        } else if (arg == "--queued-bytes") {
            if (!count(1, 1LL << 34)) return std::nullopt;
            l.queued_bytes = static_cast<std::size_t>(*n);
        } else if (arg == "--write-seconds") {
            if (!amount(3600)) return std::nullopt;
            l.write_seconds = *r;
        } else if (arg == "--hello-burst") {
            if (!amount(1e6) || *r < 1) return std::nullopt;
            l.hello_burst = *r;
        } else if (arg == "--hello-refill") {
            if (!amount(1e6)) return std::nullopt;
            l.hello_refill = *r;
        } else {
            return std::nullopt;
        }
    }
    if (o.cert.empty() != o.key.empty()) return std::nullopt;
    // Tested here and not at --ws-port, because --host or --cert may follow it. The default host
    // is loopback, so --ws-port alone is accepted.
    if (o.ws_port >= 0 && o.cert.empty() && !loopback_host(o.host)) {
        std::fprintf(stderr,
                     "inkclash-relay: --ws-port on %s needs --cert and --key (plain WebSocket only on loopback)\n",
                     o.host.c_str());
        return std::nullopt;
    }
    // The largest frame must fit the waiting queue and the rate's bucket, or
    // it could never pass.
    const double largest = static_cast<double>(l.frame_bytes + 4);
    // With a body limit of 1000000 the whole frame is 1000004 bytes, so --queued-bytes 1000000 is
    // refused for being 4 bytes short unless --frame-bytes is lowered as well.
    if (static_cast<double>(l.queued_bytes) < largest || l.room_burst_bytes < largest) {
        std::fprintf(stderr, "inkclash-relay: --queued-bytes and --room-burst-bytes must hold a whole frame (%zu bytes)\n",
                     l.frame_bytes + 4);
        return std::nullopt;
    }
    return o;
}

}  // namespace

// Sets up certificate, NATS and ports in that order, then serves. The exit status is 2 for a
// command line it cannot use, 1 when a step of the setup fails, and otherwise what serving
// returned.
int main(int argc, char** argv) {
    const auto options = parse_args(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    // Comes before anything that starts a thread: new threads inherit the signal mask, so the
    // bridge's helpers and NATS's own threads do not take the stop signals.
    const sigset_t stop_signals = block_stop_signals();
    auto log = [](const std::string& line) {
        std::fprintf(stderr, "[relay] %s\n", line.c_str());
        std::fflush(stderr);
    };
    RelayServer server(options->limits, log);
    const bool tls = !options->cert.empty();
    if (tls && !server.use_tls(options->cert, options->key)) {
        std::fprintf(stderr, "inkclash-relay: cannot use certificate %s with key %s\n", options->cert.c_str(),
                     options->key.c_str());
        return 1;
    }
    // Declared after server so that an early return destroys it first; the bridge keeps a
    // reference to the server's rooms and posts tasks into the server.
    std::unique_ptr<RelayNatsBridge> bridge;
    if (!options->nats.empty()) {
        bridge = std::make_unique<RelayNatsBridge>(
            server.rooms(), [&server](std::function<void()> task) { server.post(std::move(task)); }, log,
            options->limits.frame_bytes);
        std::string error;
        if (!bridge->connect(options->nats, error)) {
            std::fprintf(stderr, "inkclash-relay: %s\n", error.c_str());
            return 1;
        }
        // Set before the ports are bound, so no player can connect before the bridge is in place.
        // The server gets a plain pointer; main keeps the ownership.
        server.use_nats(bridge.get());
    }
    // The result is the port in use, which differs from the option when that is 0; zero or less
    // means failure.
    const int port = server.bind(options->host, options->port);
    if (port <= 0) {
        std::fprintf(stderr, "inkclash-relay: cannot listen on %s port %d\n", options->host.c_str(), options->port);
        return 1;
    }
    int ws_port = -1;
    if (options->ws_port >= 0) {
        ws_port = server.bind_websocket(options->host, options->ws_port);
        if (ws_port <= 0) {
            std::fprintf(stderr, "inkclash-relay: cannot listen on %s port %d\n", options->host.c_str(),
                         options->ws_port);
            return 1;
        }
    }
    // A colon marks an IPv6 address, which needs brackets so that its own colons are not taken for
    // the port's: ::1 with port 8768 becomes [::1]:8768.
    const bool ipv6 = options->host.find(':') != std::string::npos;
    const std::string host = (ipv6 ? "[" : "") + options->host + (ipv6 ? "]" : "");
    std::string line = std::string(tls ? "tls" : "tcp") + "://" + host + ":" + std::to_string(port);
    if (ws_port > 0) {
        line += std::string(tls ? " wss" : " ws") + "://" + host + ":" + std::to_string(ws_port) +
                std::string(RELAY_WS_PATH);
    }
    const int status = serve_until_signal([&server] { return server.serve(); }, [&server] { server.stop(); },
                                          stop_signals, line);
    // The order matters: the server drops its pointer, then the bridge ends its threads and
    // connection while the server still exists for tasks they post, and last nats_Close takes down
    // the library the bridge was using.
    server.use_nats(nullptr);
    bridge.reset();
    if (!options->nats.empty()) nats_Close();
    return status;
}
