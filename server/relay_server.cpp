/*
 * Runs the relay on one epoll loop: it accepts players, takes each through TLS, the WebSocket
 * upgrade and the first request, then passes its frames to the rooms. Handlers mostly mark a
 * connection with touch(), and settle() then closes it, flushes it, reads on or changes what epoll
 * watches. Answers from NATS come in through post and run on the loop as finish_open or
 * finish_join. A player port must be bound before serve, and now_ is read once a round and shared
 * by the timing code.
 */
#include "relay_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "relay_clock.h"
#include "relay_nats_bridge.h"
#include "relay_protocol.h"
#include "relay_websocket.h"

namespace {

// These share epoll's 64-bit user data with the connection ids, so they sit at the two ends of the
// range, and a connection must never be given one of them.
constexpr std::uint64_t kListenId = 0;
constexpr std::uint64_t kWakeId = ~std::uint64_t{0};
constexpr std::uint64_t kWsListenId = ~std::uint64_t{0} - 1;
constexpr int kListenBacklog = 128;
constexpr std::size_t kReadChunk = 64 * 1024;
// Reads per connection in one round before the others get their turn.
constexpr int kReadsPerRound = 16;
// Refusal lines logged a second at most; the rest are counted.
constexpr int kLogLinesPerSecond = 20;
// Seconds a closing connection waits for the player to close its side.
constexpr double kLingerSeconds = 2.0;

// Any other address family gives an empty text and port 0, which listen_on takes as a failure.
std::string address_text(const sockaddr_storage& addr, int& port) {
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

const char* side_name(RelaySide side) { return side == RelaySide::host ? "host" : "guest"; }

}  // namespace

RelayServer::RelayServer(const RelayLimits& limits, Log log)
    : limits_(limits),
      log_(std::move(log)),
      rooms_(limits, log_),
      hellos_(limits.hello_burst, limits.hello_refill) {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // A descriptor that could not be made is not reported here; listen_on and serve check for it
    // and fail.
    if (epoll_fd_ >= 0 && wake_fd_ >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeId;
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
    }
    // The bridge is looked up when a room closes, not now, so it may be set after construction or
    // be absent.
    rooms_.set_on_closed([this](const std::string& code) {
        if (bridge_) bridge_->release(code);
    });
    now_ = last_tick_ = last_idle_check_ = relay_clock_seconds();
}

RelayServer::~RelayServer() {
    connections_.clear();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (ws_listen_fd_ >= 0) ::close(ws_listen_fd_);
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    if (tls_) SSL_CTX_free(tls_);
}

// The new context is built aside and replaces the old one only when certificate and key load and
// match, so a failed call leaves the earlier one in use. Connections already made keep theirs, as
// each SSL object holds its own reference.
bool RelayServer::use_tls(const std::string& cert_file, const std::string& key_file) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return false;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // OpenSSL otherwise wants a retried write to come from the same buffer address and reports
    // success only for the whole of it. With these modes queued bytes may move between tries and
    // go out in parts.
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        SSL_CTX_free(ctx);
        return false;
    }
    if (tls_) SSL_CTX_free(tls_);
    tls_ = ctx;
    return true;
}

// Tries each address the name resolves to and keeps the first that can be bound and listened on.
// Returns the port, or -1 on failure.
int RelayServer::listen_on(const std::string& host, int port, std::uint64_t id, int& fd_out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, kListenBacklog) == 0) break;
        ::close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    // With port 0 the system picks one, so the real port is read back from the socket.
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int bound = -1;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) address_text(addr, bound);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    if (bound <= 0 || epoll_fd_ < 0 || epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        ::close(fd);
        return -1;
    }
    // The previous listener is closed only now, so a failed call leaves it serving.
    if (fd_out >= 0) ::close(fd_out);
    fd_out = fd;
    return bound;
}

int RelayServer::bind(const std::string& host, int port) { return listen_on(host, port, kListenId, listen_fd_); }

int RelayServer::bind_websocket(const std::string& host, int port) {
    return listen_on(host, port, kWsListenId, ws_listen_fd_);
}

// The write wakes epoll_wait, so the loop sees the flag at once and not only after its timeout.
void RelayServer::stop() {
    stopping_ = true;
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(wake_fd_, &one, sizeof one);
    }
}

// The task is on the list before the wake is written, so a loop that wakes finds it there.
void RelayServer::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(posted_lock_);
        posted_.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(wake_fd_, &one, sizeof one);
}

void RelayServer::run_posted() {
    // Resets the wake counter before the list is taken. A task posted in between leaves a new wake
    // behind, which at worst costs a round with nothing to do; the other order could leave a task
    // lying until a later wake.
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t r = ::read(wake_fd_, &count, sizeof count);
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(posted_lock_);
        // Swapped out so the tasks run without the lock; a task may itself call post, and that one
        // runs in a later round.
        tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
}

bool RelayServer::serve() {
    if (listen_fd_ < 0 || epoll_fd_ < 0 || wake_fd_ < 0) return false;
    bool clean = true;
    epoll_event events[256];
    while (!stopping_) {
        // Over-rate connections wake the loop often to go on reading.
        const int timeout_ms = throttled_ > 0 ? 10 : 100;
        const int n = epoll_wait(epoll_fd_, events, 256, timeout_ms);
        if (n < 0 && errno != EINTR) {
            clean = false;
            break;
        }
        now_ = relay_clock_seconds();
        for (int i = 0; i < n; ++i) {
            // Events carry an id, not a pointer, because an earlier event of the same batch may
            // have closed this connection; find then gives null and the event is skipped.
            const std::uint64_t id = events[i].data.u64;
            if (id == kListenId) {
                accept_all(listen_fd_, false);
            } else if (id == kWsListenId) {
                accept_all(ws_listen_fd_, true);
            } else if (id == kWakeId) {
                run_posted();
            } else if (RelayConnection* c = find(id)) {
                handle(*c, events[i].events);
            }
            // Run after each event, so closings and changed interests are in place before the next
            // one is looked at.
            settle();
        }
        // While some connection is paused for its rate, ticks come every 10 ms instead of 100, so
        // that it resumes close to its time.
        if (now_ - last_tick_ >= (throttled_ > 0 ? 0.01 : 0.1)) tick();
        settle();
    }
    // Rooms close; what is queued gets one last chance to go out.
    run_posted();
    for (auto& [id, c] : connections_) c->set_close(WS_CLOSE_GOING_AWAY, "relay stopping");
    rooms_.close_all("relay stopping");
    // Each connection gets one write attempt; what the socket does not take is lost when the
    // connections are cleared.
    for (auto& [id, c] : connections_) {
        c->queue_close();
        c->write_some();
    }
    connections_.clear();
    return clean;
}

RelayConnection* RelayServer::find(std::uint64_t id) {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}

void RelayServer::accept_all(int listen_fd, bool websocket) {
    // Takes connections until accept has no more to give. A refused one is closed without an
    // answer, before any TLS work is spent on it.
    for (;;) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            // EAGAIN: all taken. Out of descriptors: the rest wait in the backlog.
            return;
        }
        int port = 0;
        const std::string ip = address_text(addr, port);
        const std::string key = address_key(ip);
        int& from_address = connections_per_address_[key];
        if (static_cast<int>(connections_.size()) >= limits_.max_connections ||
            from_address >= limits_.max_connections_per_address) {
            // The lookup above created an entry of zero, which is taken out again so that refused
            // addresses leave nothing behind.
            if (from_address == 0) connections_per_address_.erase(key);
            ::close(fd);
            log_limited("connection from " + ip + " refused: too many connections");
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        SSL* ssl = nullptr;
        if (tls_) {
            ssl = SSL_new(tls_);
            if (!ssl || SSL_set_fd(ssl, fd) != 1) {
                if (ssl) SSL_free(ssl);
                ::close(fd);
                continue;
            }
        }
        const std::uint64_t id = next_id_++;
        // A WebSocket message holds at most one whole frame of the largest size.
        const std::size_t ws_message_bytes = websocket ? RELAY_PREFIX_BYTES + limits_.frame_bytes : 0;
        auto c = std::make_unique<RelayConnection>(id, fd, ssl, ip, key, now_, limits_.queued_bytes, changed_,
                                                   ws_message_bytes);
        // One deadline covers the TLS handshake, the upgrade and the first request together; tick
        // stops checking it once the request is taken.
        c->deadline = now_ + limits_.hello_seconds;
        c->rate = TokenBucket::full(limits_.room_burst_bytes, now_);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = id;
        if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) continue;  // the connection closes with `c`
        c->events = EPOLLIN;
        // Counted only once epoll watches the connection: the early exits above never reach
        // close_connection, which is what lowers the count.
        ++from_address;
        connections_.emplace(id, std::move(c));
    }
}

void RelayServer::handle(RelayConnection& c, std::uint32_t events) {
    // Listed whatever happens below, so settle looks at the connection after every event.
    c.touch();
    if (events & EPOLLERR) {
        close_connection(c, std::string(side_name(c.side)) + " connection broken");
        return;
    }
    if (c.state == RelayConnection::State::handshake) {
        // A finished handshake goes on to reading at once, since the request may already lie
        // inside TLS, where epoll does not announce it.
        if (c.continue_handshake()) {
            c.state = c.websocket() ? RelayConnection::State::upgrade : RelayConnection::State::hello;
        }
        if (c.failed()) c.drop_now = true;
        if (c.state == RelayConnection::State::handshake) return;
    }
    if (c.shut()) {
        // Closing: whatever still comes is read and dropped until the player closes.
        for (int round = 0; round < kReadsPerRound; ++round) {
            std::size_t got = 0;
            const RelayConnection::Read r = c.read_some(kReadChunk, got);
            c.input.clear();
            if (r == RelayConnection::Read::closed || r == RelayConnection::Read::failed) {
                close_connection(c, "closed");
                return;
            }
            if (r == RelayConnection::Read::would_block) break;
        }
        return;
    }
    // Tried on EPOLLIN too, because a TLS write can be waiting for bytes from the player.
    if (c.queued() > 0 && (events & (EPOLLOUT | EPOLLIN)) && !c.write_some()) {
        close_connection(c, std::string(side_name(c.side)) + " connection broken");
        return;
    }
    if (can_read(c)) {
        pump(c);
        return;
    }
    // Not reading (a host waiting for its guest, a pending join): a hang-up
    // means the player has gone.
    if ((events & (EPOLLRDHUP | EPOLLHUP)) && c.state != RelayConnection::State::finishing) {
        close_connection(c, std::string(side_name(c.side)) + " left");
    }
}

// The one test of whether a connection may be read, shared by handle, pump, settle and
// update_events so that they agree. Each state bounds the input it lets pile up. The upgrade bound
// admits one byte past the maximum, which is how take_upgrade learns that a request is too large.
bool RelayServer::can_read(const RelayConnection& c) const {
    if (c.drop_now || c.failed()) return false;
    switch (c.state) {
        case RelayConnection::State::upgrade:
            return c.input.size() <= RELAY_WS_REQUEST_MAX_BYTES;
        case RelayConnection::State::hello:
            return c.input.size() < RELAY_PREFIX_BYTES + RELAY_HELLO_MAX_BYTES;
        case RelayConnection::State::in_room: {
            if (c.throttled) return false;
            const RelayRoom* room = rooms_.find(c.room);
            // The code alone proves nothing: the room may be gone, or may not have this connection
            // as its end.
            if (!room || room->end(c.side) != &c) return false;
            // A raw host waiting for its guest is not read (TCP keeps what it
            // sends); a browser host is, up to the same bound, so that its
            // Close and pings are answered while it waits.
            if (!room->other(c.side) && !c.websocket()) return false;
            // Leaves space for one whole frame of the largest size and a further read, so an
            // unfinished frame cannot block its own remaining bytes.
            return c.input.size() < RELAY_PREFIX_BYTES + limits_.frame_bytes + kReadChunk;
        }
        default:
            return false;
    }
}

// Reads and handles input in turns, up to a fixed number of rounds. It may close the connection,
// so a caller must look it up again before using it.
void RelayServer::pump(RelayConnection& c) {
    process_input(c);  // what an earlier round left
    for (int round = 0; round < kReadsPerRound && can_read(c); ++round) {
        const std::size_t cap = c.state == RelayConnection::State::upgrade ? RELAY_WS_REQUEST_MAX_BYTES + 1
                                : c.state == RelayConnection::State::hello
                                    ? RELAY_PREFIX_BYTES + RELAY_HELLO_MAX_BYTES
                                    : RELAY_PREFIX_BYTES + limits_.frame_bytes + kReadChunk;
        std::size_t got = 0;
        // can_read has just kept the input below cap, so this difference is at least 1 and cannot
        // wrap.
        const RelayConnection::Read r = c.read_some(std::min(kReadChunk, cap - c.input.size()), got);
        if (got > 0 && c.state == RelayConnection::State::in_room) {
            // What the player sends counts against the room's rate; past it,
            // reading pauses and TCP holds the sender back.
            const double level = c.rate.level(limits_.room_burst_bytes, limits_.room_bytes_per_second, now_);
            // The bytes are already here when they are charged, so the balance may fall below
            // zero; the pause then pays off the debt.
            c.rate.tokens = level - static_cast<double>(got);
            c.rate.at = now_;
            if (c.rate.tokens < 0) {
                c.throttled = true;
                // At 1000 bytes a second, a balance of -500 pauses reading for half a second.
                c.resume_at = now_ - c.rate.tokens / limits_.room_bytes_per_second;
                ++throttled_;
            }
        }
        // Handled before the read's result is looked at, so frames that came together with the
        // player's hang-up are still passed on.
        if (got > 0) process_input(c);
        if (r == RelayConnection::Read::closed) {
            close_connection(c, std::string(side_name(c.side)) + " left");
            return;
        }
        if (r == RelayConnection::Read::failed) {
            close_connection(c, std::string(side_name(c.side)) + " connection broken");
            return;
        }
        // Bytes that TLS has already decrypted do not wake epoll, so reading goes on while it
        // holds any.
        if (r == RelayConnection::Read::would_block && !c.tls_pending()) break;
    }
}

// The states are tried in order and not as alternatives, so an upgrade, a first request and whole
// frames that arrived together are handled in one call.
void RelayServer::process_input(RelayConnection& c) {
    if (c.state == RelayConnection::State::upgrade) take_upgrade(c);
    if (c.state == RelayConnection::State::hello && c.input.size() >= RELAY_PREFIX_BYTES) {
        const std::uint32_t n = frame_body_length(c.input.data());
        // Judged from the prefix alone, so an oversized request is refused without waiting for its
        // body.
        if (n == 0 || n > RELAY_HELLO_MAX_BYTES) {
            refuse(c, "request", "bad request");
            return;
        }
        if (c.input.size() < RELAY_PREFIX_BYTES + n) return;
        const std::string body = c.input.substr(RELAY_PREFIX_BYTES, n);
        // Removed before the request is acted on, so whatever is left in the input is already the
        // start of the room's frames.
        c.input.erase(0, RELAY_PREFIX_BYTES + n);
        take_hello(c, body);
    }
    if (c.state == RelayConnection::State::in_room) forward_frames(c);
    // What came before a Close or a broken rule has been passed on.
    if (c.ws_ended() && c.state != RelayConnection::State::finishing) end_websocket(c);
}

void RelayServer::take_upgrade(RelayConnection& c) {
    const std::size_t end = ws_request_end(c.input);
    // An end of 0 means the request is not complete yet; it is an error only once the input has
    // passed the maximum.
    if (end == 0 && c.input.size() <= RELAY_WS_REQUEST_MAX_BYTES) return;
    const WsUpgrade answer = end == 0 ? WsUpgrade{false, ws_request_too_large(), "request too large"}
                                      : answer_ws_upgrade(std::string_view(c.input).substr(0, end));
    if (!answer.accepted) {
        log_limited("websocket upgrade refused for " + c.describe() + ": " + answer.error);
        c.input.clear();
        c.queue_raw(answer.response);
        c.state = RelayConnection::State::finishing;
        if (!c.write_some()) c.drop_now = true;
        c.touch();
        return;
    }
    // Queued raw because the answer is still plain HTTP and not a WebSocket message.
    c.queue_raw(answer.response);
    // What follows the request is already WebSocket data, so it is cut off first and given to the
    // reader that unpacks it.
    const std::string rest = c.input.substr(end);
    c.state = RelayConnection::State::hello;
    c.open_websocket(rest);
    if (!c.write_some()) c.drop_now = true;
    c.touch();
}

// Handles both ways a WebSocket stops: the player's own Close, answered with the same code, and a
// broken rule, answered with the reader's code and text. The state set at the end makes settle
// send the Close frame.
void RelayServer::end_websocket(RelayConnection& c) {
    const WsReader& ws = *c.ws_reader();
    const std::string side = side_name(c.side);
    std::string reason;
    if (ws.peer_closed()) {
        c.set_close(ws.peer_close_code(), "");
        reason = side + " left";
    } else {
        c.set_close(ws.failure_code(), ws.failure());
        reason = ws.failure() + " from " + side;
    }
    // In a room, the room's closing line says why; otherwise a refusal does.
    if (!leave_room(c, reason) && !ws.peer_closed()) {
        log_limited("websocket from " + c.describe() + " refused: " + ws.failure());
    }
    c.input.clear();
    c.state = RelayConnection::State::finishing;
    c.touch();
}

// True only if the connection really was an end of that room. c.room can name a code that is
// merely being claimed, or a room that has ended, and then nothing is left.
bool RelayServer::leave_room(RelayConnection& c, const std::string& reason) {
    if (c.room.empty()) return false;
    const RelayRoom* room = rooms_.find(c.room);
    if (!room || room->end(c.side) != &c) return false;
    rooms_.leave(c.room, c.side, reason);
    return true;
}

// Passes on all complete frames as one batch. With 17 bytes of input and a prefix announcing 10,
// whole becomes 14 and count 1, and the last 3 bytes stay for the next read.
void RelayServer::forward_frames(RelayConnection& c) {
    const RelayRoom* room = rooms_.find(c.room);
    if (!room || room->end(c.side) != &c || !room->other(c.side)) return;
    std::size_t whole = 0, count = 0;
    std::string refused;
    while (c.input.size() - whole >= RELAY_PREFIX_BYTES) {
        const std::uint32_t n = frame_body_length(c.input.data() + whole);
        // The peers refuse these too; the relay ends the room as a peer would.
        if (n == 0) refused = "empty frame";
        // Checked before the body has come, so a frame that is too large is refused by its prefix
        // and never buffered.
        if (n > limits_.frame_bytes) refused = "frame too large";
        if (!refused.empty()) break;
        if (c.input.size() - whole - RELAY_PREFIX_BYTES < n) break;
        whole += RELAY_PREFIX_BYTES + n;
        ++count;
    }
    // The frames before a refused one still go.
    if (count > 0) {
        // A copy, so the code stays valid whatever closing the room does to this connection.
        const std::string code = c.room;
        rooms_.forward(code, c.side, std::string_view(c.input.data(), whole), count, now_);
        // Only after forwarding, because the view handed over points into this buffer.
        c.input.erase(0, whole);
    }
    if (!refused.empty()) {
        if (c.websocket()) {
            // A browser is told why with the Close code.
            c.set_close(refused == "empty frame" ? WS_CLOSE_POLICY : WS_CLOSE_TOO_BIG, refused);
            c.state = RelayConnection::State::finishing;
            c.input.clear();
        } else {
            // A raw player gets no reason, only the closed connection, which settle takes care of.
            c.drop_now = true;
        }
        c.touch();
        // Does nothing if forwarding has already closed the room.
        rooms_.leave(c.room, c.side, refused + " from " + side_name(c.side));
    }
}

void RelayServer::take_hello(RelayConnection& c, const std::string& body) {
    std::string error;
    const auto hello = parse_relay_hello(body, error);
    if (!hello) return refuse(c, "request", error);
    const char* what = hello->kind == RelayHello::Kind::open ? "open" : "join";
    // Asked after parsing, so malformed requests do not use up the address's allowance.
    if (!hellos_.allow_request(c.address_key())) return refuse(c, what, "too many requests, try later");
    if (hello->kind == RelayHello::Kind::open) {
        // The room table checks this again on opening; asking here avoids a claim through NATS
        // that could not succeed.
        if (rooms_.rooms_of(c.address_key()) >= limits_.rooms_per_address) {
            return refuse(c, what, "too many rooms from your address");
        }
        const std::string code = rooms_.unused_code();
        if (code.empty()) return refuse(c, what, "server error");
        c.side = RelaySide::host;
        // While pending the connection is not read, so frames sent early wait. Without a bridge,
        // finish_open runs at once and expects this state.
        c.state = RelayConnection::State::pending;
        if (!bridge_) return finish_open(c.id(), code, "");
        c.room = code;
        // The callback keeps the id and not the connection, which may be gone when the answer
        // comes.
        const std::uint64_t id = c.id();
        bridge_->claim(code, [this, id, code](const std::string& err) { finish_open(id, code, err); });
        return;
    }
    c.side = RelaySide::guest;
    const std::string& code = hello->room;
    // A room held here, or a relay without a bridge, is settled at once; only an unknown code is
    // asked for through NATS.
    if (rooms_.find(code) || !bridge_) {
        const std::string err = rooms_.join(code, c, c.describe(), now_);
        if (!err.empty()) return refuse(c, what, err);
        c.state = RelayConnection::State::in_room;
        c.room = code;
        c.rate = TokenBucket::full(limits_.room_burst_bytes, now_);
        return;
    }
    const std::uint64_t id = c.id();
    const std::string err =
        bridge_->join(code, c, [this, id, code](const std::string& e) { finish_join(id, code, e); });
    if (!err.empty()) return refuse(c, what, err);
    // finish_join acts only on a pending connection, so this state is what lets the answer
    // through.
    c.state = RelayConnection::State::pending;
    c.room = code;
}

// Ends an open request, directly or when NATS has answered. An empty error means the code is ours,
// so every way out that does not open the room must release it.
void RelayServer::finish_open(std::uint64_t id, const std::string& code, const std::string& error) {
    RelayConnection* c = find(id);
    if (!c || c->drop_now || c->failed() || c->state != RelayConnection::State::pending) {
        // The host left while NATS was asked: the code is let go again.
        if (bridge_ && error.empty()) bridge_->release(code);
        return;
    }
    std::string err = error;
    // Other rooms may have opened while NATS was asked, so the limits are checked again here.
    if (err.empty()) err = rooms_.open(code, *c, c->address_key(), now_);
    if (!err.empty()) {
        // Released only after a successful claim; when the claim itself failed there is nothing to
        // give back.
        if (bridge_ && error.empty()) bridge_->release(code);
        c->room.clear();
        return refuse(*c, "open", err);
    }
    c->state = RelayConnection::State::in_room;
    c->room = code;
    c->rate = TokenBucket::full(limits_.room_burst_bytes, now_);
    c->touch();
}

void RelayServer::finish_join(std::uint64_t id, const std::string& code, const std::string& error) {
    RelayConnection* c = find(id);
    // A guest whose WebSocket ended meanwhile has left the room already.
    if (!c || c->state != RelayConnection::State::pending) return;
    if (!error.empty()) {
        // The room did not come about, so the name is cleared before the refusal.
        c->room.clear();
        return refuse(*c, "join", error);
    }
    c->state = RelayConnection::State::in_room;
    c->rate = TokenBucket::full(limits_.room_burst_bytes, now_);
    c->touch();
    log_("room " + code + " joined by " + c->describe() + " (host on another relay)");
}

// Queues the error frame and leaves the connection finishing, so settle closes it only after the
// player had a chance to receive the reason.
void RelayServer::refuse(RelayConnection& c, const std::string& what, const std::string& error) {
    log_limited(what + " refused for " + c.describe() + ": " + error);
    // The words "try later" in a message choose the Close code, so rewording one changes
    // behaviour: "relay full, try later" has them, "room is full" does not.
    c.set_close(error.find("try later") != std::string::npos ? WS_CLOSE_TRY_LATER : WS_CLOSE_POLICY, error);
    c.input.clear();
    c.queue(relay_error_frame(error));
    c.state = RelayConnection::State::finishing;
    if (!c.write_some()) c.drop_now = true;
    c.touch();
}

// Brings every touched connection into a consistent state. The list is walked by index because it
// may grow, and so move in memory, during the walk.
void RelayServer::settle() {
    // Looking at one connection can change others (a frame delivered, a room
    // closed), which land on the list again.
    for (std::size_t i = 0; i < changed_.size(); ++i) {
        RelayConnection* c = find(changed_[i]);
        if (!c) continue;
        // Unmarked before the work, so a change made by the steps below can list it again.
        c->untouch();
        if (c->drop_now || c->failed()) {
            close_connection(*c, std::string(side_name(c->side)) + (c->drop_now ? " dropped" : " left"));
            continue;
        }
        if (c->state == RelayConnection::State::finishing && !c->shut()) {
            // A WebSocket ends with its Close frame after everything queued.
            c->queue_close();
            if (!c->write_some()) {
                close_connection(*c, std::string(side_name(c->side)) + " left");
                continue;
            }
            // Shut down only when the queue is empty; otherwise EPOLLOUT brings the connection
            // back here until the rest has gone.
            if (c->queued() == 0) {
                c->shut_down(now_);
                c->input.clear();
            }
        }
        // Bytes already read (a host's frames before its guest came) or held
        // inside TLS are not announced by epoll again.
        if (can_read(*c) && (!c->input.empty() || c->tls_pending())) pump(*c);
        // Looked up again, because pump may have closed and destroyed it.
        if (RelayConnection* still = find(changed_[i])) update_events(*still);
    }
    changed_.clear();
}

// Works out what epoll should watch from the connection's state alone, so it may be called at any
// time, and skips the system call when nothing changed.
void RelayServer::update_events(RelayConnection& c) {
    std::uint32_t ev = 0;
    if (c.state == RelayConnection::State::handshake) {
        ev = c.tls_wants_write() ? EPOLLOUT : EPOLLIN;
    } else if (c.shut()) {
        ev = EPOLLIN;
    } else {
        // A paused player is not watched for hanging up: handle would close the connection at once
        // and lose bytes still unread. The end is noticed when reading resumes.
        if (can_read(c) || c.tls_wants_read()) {
            ev |= EPOLLIN;
        } else if (!c.throttled && c.state != RelayConnection::State::finishing) {
            ev |= EPOLLRDHUP;  // to notice a waiting player leaving
        }
        if (c.queued() > 0 || c.tls_wants_write()) ev |= EPOLLOUT;
    }
    if (ev == c.events) return;
    epoll_event e{};
    e.events = ev;
    e.data.u64 = c.id();
    epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd(), &e);
    c.events = ev;
}

// Leaves the room first, while the connection still exists, so the other end is finished with this
// reason. The connection is destroyed at the end, and callers must not touch it afterwards.
void RelayServer::close_connection(RelayConnection& c, const std::string& reason) {
    leave_room(c, reason);
    // The count steers the loop's timeout and tick rate, so a connection closed during its pause
    // must be taken out of it.
    if (c.throttled) --throttled_;
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd(), nullptr);
    auto counted = connections_per_address_.find(c.address_key());
    if (counted != connections_per_address_.end() && --counted->second <= 0) connections_per_address_.erase(counted);
    connections_.erase(c.id());
}

void RelayServer::tick() {
    last_tick_ = now_;
    // Ids are gathered first because closing erases from the map being walked. One id can land in
    // two lists, so each is looked up again before use.
    std::vector<std::uint64_t> late, slow, resumed;
    for (auto& [id, c] : connections_) {
        const bool greeting = c->state == RelayConnection::State::handshake ||
                              c->state == RelayConnection::State::upgrade || c->state == RelayConnection::State::hello;
        if (greeting && now_ > c->deadline) late.push_back(id);
        // Zero means that no write is waiting.
        const double stalled = c->stalled_since();
        if (stalled > 0 && now_ - stalled > limits_.write_seconds) slow.push_back(id);
        if (c->throttled && now_ >= c->resume_at) resumed.push_back(id);
        if (c->shut() && now_ - c->shut_at() > kLingerSeconds) late.push_back(id);
    }
    for (std::uint64_t id : late) {
        if (RelayConnection* c = find(id)) close_connection(*c, "no request in time");
    }
    for (std::uint64_t id : slow) {
        if (RelayConnection* c = find(id)) close_connection(*c, std::string("slow reader: ") + side_name(c->side));
    }
    for (std::uint64_t id : resumed) {
        if (RelayConnection* c = find(id)) {
            c->throttled = false;
            --throttled_;
            // Makes settle handle the bytes already buffered, which epoll would not announce
            // again.
            c->touch();
        }
    }
    // Idle rooms, the bridge's checks and the count of unlogged refusals need only about one look
    // a second.
    if (now_ - last_idle_check_ >= 1.0) {
        last_idle_check_ = now_;
        rooms_.close_idle(now_);
        if (bridge_) bridge_->tick(now_);
        if (unlogged_ > 0) {
            log_(std::to_string(unlogged_) + " more refusals not logged");
            unlogged_ = 0;
        }
    }
}

// Keeps a flood of refusals from flooding the log. With 25 in one second, 20 are written and 5
// counted, and tick later logs "5 more refusals not logged".
void RelayServer::log_limited(const std::string& line) {
    if (now_ - log_window_start_ >= 1.0) {
        log_window_start_ = now_;
        logged_in_window_ = 0;
    }
    if (logged_in_window_ < kLogLinesPerSecond) {
        ++logged_in_window_;
        log_(line);
    } else {
        ++unlogged_;
    }
}
