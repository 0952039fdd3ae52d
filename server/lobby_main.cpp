// inkclash-lobby: the game's own lobby server. One endpoint, /lobby, over HTTP
// or (with a certificate and key) HTTPS, backed by one SQLite file.
//
//   inkclash-lobby [--host ADDR] [--port N] [--db PATH] [--cert PEM --key PEM]
//
// Port 0 picks a free port. The first line on standard output names the
// address it listens on; one log line per request goes to standard error.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "lobby_service.h"
#include "lobby_store.h"

namespace {

constexpr size_t kMaxBodyBytes = 2u * 1024 * 1024;
constexpr size_t kWorkerThreads = 16;
constexpr int kListenBacklog = 1024;

struct Options {
    std::string host = "127.0.0.1";
    int port = 8765;
    std::string db = "lobby.db";
    std::string cert, key;
};

void usage() {
    std::fprintf(stderr,
                 "usage: inkclash-lobby [--host ADDR] [--port N] [--db PATH] [--cert PEM --key PEM]\n"
                 "  defaults: --host 127.0.0.1 --port 8765 --db lobby.db; with --cert and --key it serves HTTPS\n");
}

std::optional<Options> parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return std::nullopt;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "inkclash-lobby: %s needs a value\n", arg.c_str());
            return std::nullopt;
        }
        std::string value = argv[++i];
        if (arg == "--host") {
            o.host = value;
        } else if (arg == "--port") {
            char* end = nullptr;
            long p = std::strtol(value.c_str(), &end, 10);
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
            std::fprintf(stderr, "inkclash-lobby: unknown option %s\n", arg.c_str());
            return std::nullopt;
        }
    }
    if (o.cert.empty() != o.key.empty()) {
        std::fprintf(stderr, "inkclash-lobby: --cert and --key go together\n");
        return std::nullopt;
    }
    return o;
}

// Only the action name goes into the log, and only when it looks like one.
std::string loggable_action(const httplib::Request& req) {
    std::string a = req.get_param_value("action");
    if (a.empty() || a.size() > 32) return "-";
    for (char c : a) {
        if (!((c >= 'a' && c <= 'z') || c == '_')) return "?";
    }
    return a;
}

std::string utc_now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

thread_local std::optional<std::chrono::steady_clock::time_point> request_started;

void send(httplib::Response& res, const LobbyReply& reply) {
    res.status = reply.status;
    res.set_content(reply.body.dump(-1, ' ', true), "application/json");
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse_args(argc, argv);
    if (!options) {
        usage();
        return 2;
    }

    // Signals are taken by one thread with sigwait, so stopping never runs
    // inside a signal handler. Block them before any other thread exists.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<LobbyStore> store;
    try {
        store = std::make_unique<LobbyStore>(options->db);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "inkclash-lobby: %s\n", e.what());
        return 1;
    }
    LobbyService service(*store);

    const bool tls = !options->cert.empty();
    std::unique_ptr<httplib::Server> server;
    if (tls) {
        server = std::make_unique<httplib::SSLServer>(options->cert.c_str(), options->key.c_str());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid()) {
        std::fprintf(stderr, "inkclash-lobby: cannot use certificate %s with key %s\n", options->cert.c_str(),
                     options->key.c_str());
        return 1;
    }

    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server->set_payload_max_length(kMaxBodyBytes);
    server->set_read_timeout(10, 0);
    server->set_write_timeout(10, 0);

    auto endpoint = [&service](const httplib::Request& req, httplib::Response& res) {
        send(res, service.handle(req.method, req.params, req.body));
    };
    server->Get("/lobby", endpoint);
    // Bodies are read raw, whatever their content type claims, so a form body
    // never adds keys to the query.
    server->Post("/lobby", [&service](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
        std::string body;
        bool too_large = false;
        bool complete = reader([&body, &too_large](const char* data, size_t len) {
            if (body.size() + len > kMaxBodyBytes) {
                too_large = true;
                return false;
            }
            body.append(data, len);
            return true;
        });
        if (!complete) {
            too_large = too_large || res.status == 413;
            send(res, too_large ? lobby_error(413, "Request too large") : lobby_error(400, "Incomplete request"));
            return;
        }
        send(res, service.handle(req.method, req.params, body));
    });

    server->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        request_started = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Every refusal the web server makes itself (unknown path, body too large,
    // unparsable request) still answers in the endpoint's JSON form.
    server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;  // the endpoint's own refusal
        const char* text = "Bad request";
        if (res.status == 404) text = "Not found";
        if (res.status == 405) text = "Method not allowed";
        if (res.status == 413) text = "Request too large";
        if (res.status >= 500) text = "Server error";
        send(res, lobby_error(res.status, text));
    });
    server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[lobby] %s internal error: %s\n", utc_now().c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "[lobby] %s internal error\n", utc_now().c_str());
        }
        send(res, lobby_error(500, "Server error"));
    });
    server->set_logger([](const httplib::Request& req, const httplib::Response& res) {
        double ms = 0.0;
        if (request_started) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *request_started)
                     .count();
            request_started.reset();
        }
        std::fprintf(stderr, "[lobby] %s %s %s %d %.1fms\n", utc_now().c_str(),
                     req.method == "GET" || req.method == "POST" ? req.method.c_str() : "OTHER",
                     loggable_action(req).c_str(), res.status, ms);
    });

    // The web server library listens with a backlog of 5, so a burst of
    // players connecting at once would wait for SYN retries. Remember the
    // listening socket and widen its queue once it is bound.
    std::atomic<int> listen_fd{-1};
    server->set_socket_options([&listen_fd](socket_t sock) {
        httplib::default_socket_options(sock);
        listen_fd = sock;
    });

    int port = options->port;
    if (port == 0) {
        port = server->bind_to_any_port(options->host);
        if (port <= 0) {
            std::fprintf(stderr, "inkclash-lobby: cannot listen on %s\n", options->host.c_str());
            return 1;
        }
    } else if (!server->bind_to_port(options->host, port)) {
        std::fprintf(stderr, "inkclash-lobby: cannot listen on %s port %d\n", options->host.c_str(), port);
        return 1;
    }

    if (listen_fd >= 0) ::listen(listen_fd, kListenBacklog);

    std::atomic<bool> signalled{false};
    std::thread signal_waiter([&server, &signalled, stop_signals] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        signalled = true;
        server->stop();
    });

    const bool ipv6 = options->host.find(':') != std::string::npos;
    std::printf("inkclash-lobby listening on %s://%s%s%s:%d/lobby\n", tls ? "https" : "http", ipv6 ? "[" : "",
                options->host.c_str(), ipv6 ? "]" : "", port);
    std::fflush(stdout);

    bool clean = server->listen_after_bind();
    // A listen that ended without a signal still releases the waiting thread.
    if (!signalled) pthread_kill(signal_waiter.native_handle(), SIGTERM);
    signal_waiter.join();
    std::fprintf(stderr, "[lobby] %s stopped\n", utc_now().c_str());
    return clean ? 0 : 1;
}
