// The lobby's web server. It accepts connections itself, so that it can close
// connections beyond its bounds at once and bound how long each request and
// each idle keep-alive connection may take, and hands every request to
// cpp-httplib's request parsing and the routes set on routes(). One thread
// per open connection, so a slow client only ever holds its own.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct ConnectionBounds {
    int max_connections = 256;
    int max_connections_per_address = 128;
    std::chrono::milliseconds request_timeout{5000};  // a request arrives whole
    std::chrono::milliseconds idle_timeout{5000};     // between keep-alive requests
    std::chrono::milliseconds write_timeout{5000};    // each answer is taken
    int keepalive_requests = 100;
    size_t max_request_bytes = 2u * 1024 * 1024 + 64 * 1024;  // head and body
};

class LobbyHttpServer {
public:
    using Log = std::function<void(const std::string& line)>;

    LobbyHttpServer(const ConnectionBounds& bounds, Log log);
    ~LobbyHttpServer();
    LobbyHttpServer(const LobbyHttpServer&) = delete;
    LobbyHttpServer& operator=(const LobbyHttpServer&) = delete;

    // Where the handlers go (Get, Post, error and logging hooks). Its own
    // listen functions are not used.
    httplib::Server& routes();
    // Serves HTTPS with this certificate (chain) and key; false when they
    // cannot be loaded or do not belong together.
    bool use_tls(const std::string& cert_file, const std::string& key_file);
    // Binds and listens; port 0 picks a free one. Returns the port, or -1.
    int bind(const std::string& host, int port);
    // Accepts and serves until stop(); false when accepting failed.
    bool serve();
    // Ends serve() from any thread: no new connections, open ones are told
    // to end after the answer they are on.
    void stop();

    // Serves one connection already open on `fd` on the calling thread, as
    // an accepted one is served (the caller closes `fd` afterwards).
    void serve_open_connection(int fd, const std::string& ip, int port);
    // Called from a route handler: closes the connection of the request being
    // handled once its answer is written (the answer also says so).
    static void close_after_answer(httplib::Response& res);

private:
    struct Router;
    struct Connection {
        int fd = -1;
        std::string ip;
        int port = 0;
        std::string key;  // what the per-address bound counts by
        std::chrono::steady_clock::time_point accepted;
    };

    void admit(Connection c);
    void worker();
    void serve_connection(const Connection& c);
    void finish(const Connection& c);
    void note_refused();

    const ConnectionBounds bounds_;
    Log log_;
    std::unique_ptr<Router> router_;
    SSL_CTX* tls_ = nullptr;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::deque<Connection> waiting_;
    std::unordered_set<int> open_fds_;
    std::unordered_map<std::string, int> open_per_address_;
    int open_ = 0;
    int idle_workers_ = 0;
    std::vector<std::thread> workers_;  // touched by the accepting thread only

    long refused_unlogged_ = 0;
    std::chrono::steady_clock::time_point refused_logged_at_{};
};
