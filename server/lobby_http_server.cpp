/*
 * Serves HTTP with its own accept loop, connection bounds and worker threads, leaving the handling
 * of each request to the library. serve passes accepted sockets to admit, which closes them or
 * queues them for a worker; the worker answers requests in turn, and finish gives the slot back.
 * The mutex guards the queue, the open descriptors and the counts that admit raises and finish
 * lowers. Call bind before serve, and use_tls before connections are served, since workers read
 * the TLS context without a lock. stop only signals; serve does the shutting down.
 */
#include "lobby_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "address_limiter.h"
#include "connection_stream.h"

namespace {

constexpr int kListenBacklog = 1024;

// Set by a handler through close_after_answer; read and cleared by the
// worker thread that runs that handler.
thread_local bool close_requested = false;

// Gives the numeric address and sets the port in host byte order; another address family gives
// empty text and port 0. bind uses it for the port alone.
std::string peer_text(const sockaddr_storage& addr, int& port) {
    char text[INET6_ADDRSTRLEN] = {0};
    port = 0;
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    return text;
}

}  // namespace

// Only here to reach the library's handling of one request on a stream.
struct LobbyHttpServer::Router : httplib::Server {
    using httplib::Server::process_request;
};

LobbyHttpServer::LobbyHttpServer(const ConnectionBounds& bounds, Log log)
    : bounds_(bounds), log_(std::move(log)), router_(std::make_unique<Router>()) {
    // What the answers' Keep-Alive header tells clients.
    router_->set_keep_alive_timeout(
        std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(bounds_.idle_timeout).count()));
    router_->set_keep_alive_max_count(static_cast<size_t>(std::max(1, bounds_.keepalive_requests)));
    // Without the pipe nothing could interrupt the poll, so serve refuses to start when both ends
    // are -1. Non-blocking ends keep stop from hanging on a full pipe.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

LobbyHttpServer::~LobbyHttpServer() {
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set again under the lock, so the change cannot fall between a worker's check of the
        // condition and its sleep, where the notification would be lost.
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& t : workers_) {
        if (t.joinable()) t.join();
    }
    for (const Connection& c : waiting_) ::close(c.fd);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    for (int fd : wake_) {
        if (fd >= 0) ::close(fd);
    }
    if (tls_) SSL_CTX_free(tls_);
}

httplib::Server& LobbyHttpServer::routes() { return *router_; }

bool LobbyHttpServer::use_tls(const std::string& cert_file, const std::string& key_file) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return false;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // Lets a repeated SSL_write pass the same bytes from another address, which OpenSSL otherwise
    // rejects as a bad retry.
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        SSL_CTX_free(ctx);
        return false;
    }
    // The old context is replaced only once the new one is complete, so a failed call leaves the
    // earlier setup in force.
    if (tls_) SSL_CTX_free(tls_);
    tls_ = ctx;
    return true;
}

int LobbyHttpServer::bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    // The first address that both binds and listens wins; the rest are not tried.
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, kListenBacklog) == 0) break;
        ::close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int bound = -1;
    // Asks the socket for its port, since with port 0 the system has just chosen one.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) peer_text(addr, bound);
    if (bound <= 0) {
        ::close(fd);
        return -1;
    }
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = fd;
    return bound;
}

// Blocks until stop is called (true) or polling or accepting fails (false); either way the workers
// are joined before it returns. It also gives false at once without a listening socket or wake
// pipe.
bool LobbyHttpServer::serve() {
    if (listen_fd_ < 0 || wake_[0] < 0) return false;
    bool clean = true;
    while (!stopping_) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            clean = false;
            break;
        }
        // The byte is not read back and stopping_ is not cleared, so a stop is final for this
        // object.
        if (p[1].revents || stopping_) break;
        if (!(p[0].revents & POLLIN)) {
            if (p[0].revents & (POLLERR | POLLNVAL)) {
                clean = false;
                break;
            }
            continue;
        }
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED ||
                errno == EPROTO) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory: let open connections finish.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            clean = false;
            break;
        }
        Connection c;
        c.fd = fd;
        c.ip = peer_text(addr, c.port);
        c.key = address_key(c.ip);
        // Taken here rather than in the worker, so time spent in the queue counts against the
        // first request's deadline.
        c.accepted = std::chrono::steady_clock::now();
        admit(std::move(c));
    }

    // Stopping: open connections end after the answer they are on; the
    // shut read side wakes those waiting for a request.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // finish removes a descriptor under this same lock before closing it, so no number in the
        // set can already belong to something else.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RD);
    }
    work_ready_.notify_all();
    // Joined without the mutex, which the workers need in order to finish. Only admit adds
    // threads, and it runs on this thread.
    for (std::thread& t : workers_) {
        if (t.joinable()) t.join();
    }
    workers_.clear();
    return clean;
}

void LobbyHttpServer::stop() {
    stopping_ = true;
    if (wake_[1] >= 0) {
        char byte = 1;
        ssize_t r = ::write(wake_[1], &byte, 1);
        (void)r;  // a full pipe already wakes the loop
    }
}

// Call it from the handler itself: the flag is per thread, and serve_connection reads it on the
// thread that ran the handler.
void LobbyHttpServer::close_after_answer(httplib::Response& res) {
    res.set_header("Connection", "close");
    close_requested = true;
}

void LobbyHttpServer::admit(Connection c) {
    bool refused = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int& from_address = open_per_address_[c.key];
        if (open_ >= bounds_.max_connections || from_address >= bounds_.max_connections_per_address) {
            // The lookup above created an entry for a new address; dropping it keeps refused
            // addresses from filling the map.
            if (from_address == 0) open_per_address_.erase(c.key);
            refused = true;
        } else {
            ++open_;
            ++from_address;
            open_fds_.insert(c.fd);
            waiting_.push_back(std::move(c));
            // One thread per open connection: there is always one free for it.
            if (idle_workers_ < static_cast<int>(waiting_.size()) &&
                workers_.size() < static_cast<size_t>(bounds_.max_connections)) {
                // A worker that was notified but has not woken still counts as idle, hence the
                // comparison with the queue length: one idle worker and two queued connections
                // start another thread.
                workers_.emplace_back([this] { worker(); });
            }
        }
    }
    if (refused) {
        // Closed at once, never queued: a flood of connections costs the
        // others nothing but this accept.
        ::close(c.fd);
        note_refused();
        return;
    }
    work_ready_.notify_one();
}

// Logs at most once a second. If 49 refusals follow a line within its second, the next one after
// that logs 50.
void LobbyHttpServer::note_refused() {
    ++refused_unlogged_;
    auto now = std::chrono::steady_clock::now();
    if (now - refused_logged_at_ < std::chrono::seconds(1)) return;
    if (log_) log_("refused " + std::to_string(refused_unlogged_) + " connection(s) over the connection bounds");
    refused_unlogged_ = 0;
    refused_logged_at_ = now;
}

void LobbyHttpServer::worker() {
    for (;;) {
        Connection c;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++idle_workers_;
            work_ready_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
            --idle_workers_;
            // Workers leave only when the queue is empty, so connections still queued at a stop
            // are taken out and closed unserved.
            if (waiting_.empty()) return;
            c = std::move(waiting_.front());
            waiting_.pop_front();
        }
        if (!stopping_) {
            try {
                serve_connection(c);
            } catch (...) {
                // One connection's trouble never ends the worker.
            }
        }
        // Reached after an exception too, or the connection's slot and descriptor would never be
        // given back.
        finish(c);
    }
}

void LobbyHttpServer::finish(const Connection& c) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Must come before the close: once closed, the number can be handed out by the next accept
        // and inserted again by admit.
        open_fds_.erase(c.fd);
        auto it = open_per_address_.find(c.key);
        if (it != open_per_address_.end() && --it->second <= 0) open_per_address_.erase(it);
        --open_;
    }
    ::close(c.fd);
}

// Runs on the caller's thread and bypasses admit and finish: the connection is not counted against
// the bounds, and its descriptor is left open for the caller.
void LobbyHttpServer::serve_open_connection(int fd, const std::string& ip, int port) {
    serve_connection(Connection{fd, ip, port, address_key(ip), std::chrono::steady_clock::now()});
}

void LobbyHttpServer::serve_connection(const Connection& c) {
    using Clock = std::chrono::steady_clock;
    // Small answers go out at once instead of waiting for the client's
    // delayed acknowledgement of the previous write.
    int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    ConnectionStream stream(c.fd, tls_, c.ip, c.port, bounds_.write_timeout);
    // The first request's time runs from the connection (and its handshake).
    Clock::time_point deadline = c.accepted + bounds_.request_timeout;
    if (!stream.handshake(deadline)) return;
    for (int n = 1; n <= bounds_.keepalive_requests; ++n) {
        if (n > 1) {
            if (!stream.wait_for_request(Clock::now() + bounds_.idle_timeout)) return;
            // The request's time starts when its first bytes arrive, so an idle wait does not eat
            // into it.
            deadline = Clock::now() + bounds_.request_timeout;
        } else if (!stream.wait_for_request(deadline)) {
            return;
        }
        if (stopping_) return;
        stream.start_request(deadline, bounds_.max_request_bytes);
        const bool last = n == bounds_.keepalive_requests;
        bool client_closes = false;
        close_requested = false;
        bool ok = router_->process_request(stream, last, client_closes, nullptr);
        bool asked_to_close = close_requested;
        close_requested = false;
        // The answer may still be sitting in the stream's buffer, so it is sent before any of the
        // reasons to close are looked at.
        if (!stream.flush()) return;
        // After an overrun, the rest of the unfinished request could be taken for the start of the
        // next one, so the connection is not reused.
        if (!ok || last || client_closes || asked_to_close || stream.overran() || stopping_) return;
    }
}
