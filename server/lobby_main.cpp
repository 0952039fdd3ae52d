// inkclash-lobby: the game's own lobby server. One endpoint, /lobby, over HTTP
// or (with a certificate and key) HTTPS, backed by one SQLite file or by a
// PostgreSQL database that several lobby processes share.
//
//   inkclash-lobby [--host ADDR] [--port N] [--db PATH|URL] [--cert PEM --key PEM] [limits]
//
// Port 0 picks a free port. The first line on standard output names the
// address it listens on; one log line per request goes to standard error.
// The limits (see --help) bound what one caller can do.
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "address_limiter.h"
#include "lobby_http_server.h"
#include "serve_until_signal.h"
#include "lobby_limits.h"
#include "lobby_routes.h"
#include "lobby_service.h"
#include "postgres_lobby_store.h"
#include "process_roster.h"
#include "sqlite_lobby_store.h"

namespace {

// Room for the request line and headers on top of the largest body.
constexpr size_t kMaxHeadBytes = 64 * 1024;

// The initialisers are the defaults that the help text shows, since usage() formats a freshly
// built Options. parse_args() overwrites them in place.
struct Options {
    std::string host = "127.0.0.1";
    int port = 8765;
    std::string db = "lobby.db";
    std::string cert, key;
    LobbyLimits limits;
    // With a PostgreSQL database: connections this process keeps open at
    // most, and seconds a request waits for a free one.
    int db_connections = 8;
    double db_wait = 2;
};

// The numeric options: name, where the value goes, smallest value allowed,
// and whether it must be whole.
struct NumberOption {
    // One of real, whole and size is set per entry. number_text() and set_number() test real, then
    // whole, and take size for granted after that, so an entry with none of the three would
    // dereference null.
    const char* name;
    double* real = nullptr;
    int* whole = nullptr;
    size_t* size = nullptr;
    double min;
    const char* help;
};

// Builds the table that parsing and help share, so an option added here is both accepted and
// listed. The entries point into `o`: the table must not be used after `o` is gone, and it does
// not follow a copy of `o`.
std::vector<NumberOption> number_options(Options& o) {
    LobbyLimits& l = o.limits;
    return {
        {"--award-bucket", &l.award_bucket, nullptr, nullptr, 0.01, "Vorivo Duvu awards per serial: bucket size"},
        {"--award-refill", &l.award_refill, nullptr, nullptr, 0, "  ... refilled per second"},
        {"--address-burst", &l.address_burst, nullptr, nullptr, 1, "requests per client address: bucket size"},
        {"--address-refill", &l.address_refill, nullptr, nullptr, 0, "  ... refilled per second"},
        {"--new-serials-per-hour", nullptr, &l.new_serials_per_hour, nullptr, 0,
         "serials never stored before, per client address and hour"},
        {"--name-chars", nullptr, &l.name_chars, nullptr, 1, "characters in a profile name"},
        {"--names-per-serial", nullptr, &l.names_per_serial, nullptr, 1, "leaderboard names per serial"},
        {"--request-timeout", &l.request_timeout, nullptr, nullptr, 0.1, "seconds for a request to arrive whole"},
        {"--idle-timeout", &l.idle_timeout, nullptr, nullptr, 0.1, "seconds a keep-alive connection may idle"},
        {"--keepalive-requests", nullptr, &l.keepalive_requests, nullptr, 1, "requests per connection"},
        {"--max-connections", nullptr, &l.max_connections, nullptr, 1, "open connections in all"},
        {"--max-connections-per-address", nullptr, &l.max_connections_per_address, nullptr, 1,
         "open connections per client address"},
        {"--max-body-bytes", nullptr, nullptr, &l.max_body_bytes, 1, "bytes in a request body"},
        {"--db-connections", nullptr, &o.db_connections, nullptr, 1,
         "PostgreSQL: connections this process keeps open at most"},
        {"--db-wait", &o.db_wait, nullptr, nullptr, 0.01, "PostgreSQL: seconds a request waits for a free one"},
    };
}

std::string number_text(const NumberOption& o) {
    char buf[64];
    if (o.real) {
        std::snprintf(buf, sizeof buf, "%g", *o.real);
    } else if (o.whole) {
        std::snprintf(buf, sizeof buf, "%d", *o.whole);
    } else {
        std::snprintf(buf, sizeof buf, "%zu", *o.size);
    }
    // The return type makes a std::string of the buffer before the buffer goes out of scope.
    return buf;
}

void usage() {
    std::fprintf(stderr,
                 "usage: inkclash-lobby [--host ADDR] [--port N] [--db PATH|URL] [--cert PEM --key PEM] [limits]\n"
                 "  defaults: --host 127.0.0.1 --port 8765 --db lobby.db; with --cert and --key it serves HTTPS\n"
                 "  --db postgresql://USER@HOST:PORT/DATABASE (or postgres://..., or a libpq string such as\n"
                 "  'host=HOST dbname=DATABASE') uses that PostgreSQL database, which several lobby\n"
                 "  processes may share; anything else is a SQLite file\n"
                 "  limits (default):\n");
    // A fresh object rather than the parsed one, so the help shows the defaults even after a
    // command line that had already changed some values.
    Options defaults;
    for (const NumberOption& o : number_options(defaults)) {
        std::fprintf(stderr, "    %-31s %-9s %s\n", o.name, number_text(o).c_str(), o.help);
    }
}

// Parses every numeric option as a double and then narrows it to the target's type. On false the
// target keeps its earlier value.
bool set_number(const NumberOption& o, const std::string& value) {
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    // `*end` refuses trailing text such as "5s". strtod also accepts "inf" and "nan", and NaN
    // would pass the minimum test because comparing it gives false, hence isfinite.
    if (value.empty() || *end || !std::isfinite(v) || v < o.min) return false;
    if (o.real) {
        *o.real = v;
        return true;
    }
    // Whole targets refuse 2.5 but accept 1e3 as 1000. The first cap is the largest 32-bit int, so
    // the cast below stays in range; the second lies under 2^53, where a double still holds every
    // whole number exactly.
    if (std::floor(v) != v || v > (o.whole ? 2147483647.0 : 1e15)) return false;
    if (o.whole) {
        *o.whole = static_cast<int>(v);
    } else {
        *o.size = static_cast<size_t>(v);
    }
    return true;
}

// An empty result stands for a request for help as well as for a bad command line; main() answers
// both with usage() and exit status 2. An option given twice keeps its last value.
std::optional<Options> parse_args(int argc, char** argv) {
    Options o;
    // These pointers lead into `o`, so set_number() writes straight into the object returned at
    // the end.
    const std::vector<NumberOption> numbers = number_options(o);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Tested before the check for a value, because help is the one option that takes none.
        if (arg == "--help" || arg == "-h") return std::nullopt;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "inkclash-lobby: %s needs a value\n", arg.c_str());
            return std::nullopt;
        }
        // Moves past the value, so the loop's own increment lands on the next option. The value is
        // taken as it stands, even when it begins with a dash.
        std::string value = argv[++i];
        if (arg == "--host") {
            o.host = value;
        } else if (arg == "--port") {
            char* end = nullptr;
            long p = std::strtol(value.c_str(), &end, 10);
            // strtol clamps a number too large for long to the largest long, so overflow also ends
            // up above 65535 and is refused.
            if (value.empty() || *end || p < 0 || p > 65535) {
                std::fprintf(stderr, "inkclash-lobby: bad port %s\n", value.c_str());
                return std::nullopt;
            }
            o.port = static_cast<int>(p);
        } else if (arg == "--db") {
            o.db = value;
        } else if (arg == "--cert") {
            o.cert = value;
        } else if (arg == "--key") {
            o.key = value;
        } else {
            const NumberOption* found = nullptr;
            for (const NumberOption& n : numbers) {
                if (arg == n.name) found = &n;
            }
            if (!found) {
                std::fprintf(stderr, "inkclash-lobby: unknown option %s\n", arg.c_str());
                return std::nullopt;
            }
            if (!set_number(*found, value)) {
                std::fprintf(stderr, "inkclash-lobby: bad value %s for %s\n", value.c_str(), arg.c_str());
                return std::nullopt;
            }
        }
    }
    // True when exactly one of the two is set. An empty value counts as not given, so two empty
    // ones mean plain HTTP.
    if (o.cert.empty() != o.key.empty()) {
        std::fprintf(stderr, "inkclash-lobby: --cert and --key go together\n");
        return std::nullopt;
    }
    return o;
}

std::chrono::milliseconds millis(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000.0)));
}


}  // namespace

// Builds the parts from the store upwards and then serves until a signal. Locals are destroyed in
// reverse, so the server goes first and the store last; keep each declaration below whatever it
// refers to. Exit status 2 means a bad command line, 1 a failed start, and otherwise it is what
// serve_until_signal() returns.
int main(int argc, char** argv) {
    auto options = parse_args(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    const LobbyLimits& limits = options->limits;

    // Signals are taken by one thread with sigwait, so stopping never runs
    // inside a signal handler. Block them before any other thread exists.
    const sigset_t stop_signals = block_stop_signals();

    // Captures nothing, so the copies handed to the store, the roster and the server depend on no
    // local variable.
    auto log_line = [](const std::string& line) {
        std::fprintf(stderr, "[lobby] %s %s\n", utc_now_text().c_str(), line.c_str());
    };
    std::unique_ptr<LobbyStore> store;
    // The stores report a failed start by throwing; caught here, it becomes one line on standard
    // error and status 1.
    try {
        if (PostgresLobbyStore::is_database_url(options->db)) {
            store = std::make_unique<PostgresLobbyStore>(options->db, options->db_connections, millis(options->db_wait),
                                                         log_line);
        } else {
            store = std::make_unique<SqliteLobbyStore>(options->db);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "inkclash-lobby: %s\n", e.what());
        return 1;
    }
    // Must be declared before the roster, whose callback holds a reference to it.
    AddressLimiter addresses(limits.address_burst, limits.address_refill);
    // Lobby processes sharing a database split the per-address allowance
    // between them, by how many of them the database says are alive.
    std::unique_ptr<ProcessRoster> roster;
    // The cast gives null for a SQLite store. No roster is made then, and set_share() is not
    // called from here.
    if (auto* shared = dynamic_cast<PostgresLobbyStore*>(store.get())) {
        roster = std::make_unique<ProcessRoster>(
            *shared, [&addresses](int processes) { addresses.set_share(processes); }, log_line);
    }
    // Keeps a reference to the store but its own copy of the limits.
    LobbyService service(*store, limits);

    ConnectionBounds bounds;
    bounds.max_connections = limits.max_connections;
    bounds.max_connections_per_address = limits.max_connections_per_address;
    bounds.request_timeout = millis(limits.request_timeout);
    bounds.idle_timeout = millis(limits.idle_timeout);
    // No option sets this one; it replaces the 5 seconds that ConnectionBounds starts with.
    bounds.write_timeout = std::chrono::seconds(10);
    bounds.keepalive_requests = limits.keepalive_requests;
    // A body of exactly the permitted size must still fit together with its headers. With the
    // defaults this is 2097152 + 65536 = 2162688 bytes.
    bounds.max_request_bytes = limits.max_body_bytes + kMaxHeadBytes;
    LobbyHttpServer server(bounds, log_line);

    // Testing the certificate alone is enough, as parse_args() has made sure that both files are
    // given or neither. Loading them before bind() means a bad pair ends the program before it
    // takes a port.
    const bool tls = !options->cert.empty();
    if (tls && !server.use_tls(options->cert, options->key)) {
        std::fprintf(stderr, "inkclash-lobby: cannot use certificate %s with key %s\n", options->cert.c_str(),
                     options->key.c_str());
        return 1;
    }


    // The handlers go in before the server listens, so the first request already finds them.
    install_lobby_routes(server.routes(), service, addresses, limits.max_body_bytes);

    // The port actually bound, which differs from the option when that is 0. The failure message
    // below prints the requested one, since `port` is then no usable number.
    const int port = server.bind(options->host, options->port);
    if (port <= 0) {
        std::fprintf(stderr, "inkclash-lobby: cannot listen on %s port %d\n", options->host.c_str(), options->port);
        return 1;
    }

    // Receives the signal set blocked at the top of main() and the real port, so the address it
    // announces is right for port 0 too.
    const int status = serve_until_signal(server, stop_signals, options->host, port, tls, "inkclash-lobby listening on ",
                                          "/lobby");
    std::fprintf(stderr, "[lobby] %s stopped\n", utc_now_text().c_str());
    return status;
}
