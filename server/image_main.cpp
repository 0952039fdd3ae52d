// inkclash-images: a small OpenAI-compatible image-generation service, for the
// tests and for trying AI presets locally without the real service.
//
//   inkclash-images [--host ADDR] [--port N] [--token-file PATH]
//
// The bearer token it accepts comes from the file given with --token-file
// (its first line) or from INKCLASH_IMAGES_TOKEN, never from the command line,
// where every user of the machine could read it (ps). Without either, any
// bearer token is accepted.
//
// It serves POST <base>/images/generations with base /inference. Port 0 picks
// a free port; the first line on standard output is the base URL to give the
// game as GITHUB_MODELS_URL. One log line per request (status, time) goes to
// standard error; the Authorization header is never logged.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "image_service.h"

namespace {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8766;
    std::optional<std::string> token;
};

void usage() {
    std::fprintf(stderr,
                 "usage: inkclash-images [--host ADDR] [--port N] [--token-file PATH]\n"
                 "  defaults: --host 127.0.0.1 --port 8766\n"
                 "  the accepted bearer token: the first line of --token-file, else INKCLASH_IMAGES_TOKEN;\n"
                 "  with neither, any bearer token is accepted\n");
}

std::optional<Options> parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (arg == "--host") {
            o.host = value;
        } else if (arg == "--port") {
            char* end = nullptr;
            const long p = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || p < 0 || p > 65535) return std::nullopt;
            o.port = static_cast<int>(p);
        } else if (arg == "--token-file") {
            std::ifstream in(value);
            std::string line;
            if (!in || !std::getline(in, line)) {
                std::fprintf(stderr, "inkclash-images: cannot read a token from %s\n", value.c_str());
                return std::nullopt;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) {
                std::fprintf(stderr, "inkclash-images: the token file %s is empty\n", value.c_str());
                return std::nullopt;
            }
            o.token = line;
        } else if (arg == "--token") {
            std::fprintf(stderr, "inkclash-images: --token is not taken (the command line is visible to every user);"
                                 " use --token-file or INKCLASH_IMAGES_TOKEN\n");
            return std::nullopt;
        } else {
            std::fprintf(stderr, "inkclash-images: unknown option %s\n", arg.c_str());
            return std::nullopt;
        }
    }
    if (!o.token) {
        if (const char* env = std::getenv("INKCLASH_IMAGES_TOKEN"); env && *env) o.token = std::string(env);
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse_args(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    // Signals are taken by one thread with sigwait; block them before any other thread exists.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const ImageService service(options->token);
    httplib::Server server;
    server.set_payload_max_length(ImageService::MAX_BODY_BYTES);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(10, 0);
    install_image_routes(server, service, true);

    int port = options->port;
    if (port == 0) {
        port = server.bind_to_any_port(options->host);
    } else if (!server.bind_to_port(options->host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "inkclash-images: cannot listen on %s port %d\n", options->host.c_str(), options->port);
        return 1;
    }
    const bool v6 = options->host.find(':') != std::string::npos;
    std::printf("http://%s%s%s:%d/inference\n", v6 ? "[" : "", options->host.c_str(), v6 ? "]" : "", port);
    std::fflush(stdout);

    std::thread stopper([&server, stop_signals] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        server.stop();
    });
    server.listen_after_bind();
    // listen ended by itself (not through a signal): wake the stopper so it can be joined.
    if (server.is_running()) server.stop();
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}
