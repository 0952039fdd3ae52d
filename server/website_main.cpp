// inkclash-website: serves a folder as the game's web site, for local use and
// tests: the version files ("/version_linux.txt", "/version_pc.txt") and the
// update archive with its signature ("/downloads/Inkclash_Game.zip" and
// ".sig"). Files only: no listing, nothing outside the folder.
//
//   inkclash-website --root DIR [--host ADDR] [--port N] [--cert PEM --key PEM]
//
// Port 0 picks a free port. The first line on standard output is the base URL
// to give the game as INKCLASH_WEBSITE_URL; one line per request goes to
// standard error.
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "lobby_http_server.h"
#include "serve_until_signal.h"

namespace {

struct Options {
    std::string root;
    std::string host = "127.0.0.1";
    int port = 8766;
    std::string cert, key;
};

void usage() {
    std::fprintf(stderr,
                 "usage: inkclash-website --root DIR [--host ADDR] [--port N] [--cert PEM --key PEM]\n"
                 "  defaults: --host 127.0.0.1 --port 8766; with --cert and --key it serves HTTPS\n");
}

std::optional<Options> parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (arg == "--root") {
            o.root = value;
        } else if (arg == "--host") {
            o.host = value;
        } else if (arg == "--port") {
            char* end = nullptr;
            const long p = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || p < 0 || p > 65535) return std::nullopt;
            o.port = static_cast<int>(p);
        } else if (arg == "--cert") {
            o.cert = value;
        } else if (arg == "--key") {
            o.key = value;
        } else {
            return std::nullopt;
        }
    }
    if (o.root.empty() || o.cert.empty() != o.key.empty()) return std::nullopt;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse_args(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(options->root, ec)) {
        std::fprintf(stderr, "inkclash-website: %s is not a folder\n", options->root.c_str());
        return 1;
    }

    const sigset_t stop_signals = block_stop_signals();

    ConnectionBounds bounds;
    bounds.max_connections = 64;
    bounds.max_connections_per_address = 32;
    bounds.max_request_bytes = 64 * 1024;   // GET only: a head, no body
    bounds.write_timeout = std::chrono::seconds(30);
    LobbyHttpServer server(bounds, [](const std::string& line) { std::fprintf(stderr, "[website] %s\n", line.c_str()); });
    const bool tls = !options->cert.empty();
    if (tls && !server.use_tls(options->cert, options->key)) {
        std::fprintf(stderr, "inkclash-website: cannot use certificate %s with key %s\n", options->cert.c_str(),
                     options->key.c_str());
        return 1;
    }
    httplib::Server& routes = server.routes();
    // cpp-httplib's mount point serves regular files below the folder only
    // (it refuses ".." paths) and never lists a folder.
    if (!routes.set_mount_point("/", options->root)) {
        std::fprintf(stderr, "inkclash-website: cannot serve %s\n", options->root.c_str());
        return 1;
    }
    routes.set_file_extension_and_mimetype_mapping("sig", "application/octet-stream");
    routes.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::fprintf(stderr, "[website] %s %s %d\n", req.method == "GET" || req.method == "HEAD" ? req.method.c_str() : "OTHER",
                     req.path.size() <= 200 ? req.path.c_str() : "(long path)", res.status);
    });

    const int port = server.bind(options->host, options->port);
    if (port <= 0) {
        std::fprintf(stderr, "inkclash-website: cannot listen on %s port %d\n", options->host.c_str(), options->port);
        return 1;
    }
    return serve_until_signal(server, stop_signals, options->host, port, tls);
}
