// inkclash-relay's loop: one thread that accepts players' connections (plain
// or TLS; raw frames on one port, WebSocket on another), reads each one's
// first frame, puts it into a room and moves frames between the room's two
// ends, under every bound of RelayLimits. The rooms
// themselves know nothing of sockets (RelayRooms); other threads (the NATS
// bridge) hand work to the loop with post().
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "address_limiter.h"
#include "relay_connection.h"
#include "relay_limits.h"
#include "relay_rooms.h"

class RelayNatsBridge;

class RelayServer {
public:
    using Log = std::function<void(const std::string& line)>;

    RelayServer(const RelayLimits& limits, Log log);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // Serves TLS with this certificate (chain) and key; false when they
    // cannot be loaded or do not belong together.
    bool use_tls(const std::string& cert_file, const std::string& key_file);
    // Binds and listens; port 0 picks a free one. Returns the port, or -1.
    int bind(const std::string& host, int port);
    // The same for players who speak WebSocket (browsers), on RELAY_WS_PATH.
    int bind_websocket(const std::string& host, int port);
    // Rooms are shared through this bridge from now on (before serve()).
    void use_nats(RelayNatsBridge* bridge) { bridge_ = bridge; }
    // Runs the loop until stop(); false when it could not run.
    bool serve();
    // Ends serve() from any thread: every room closes.
    void stop();
    // Runs `task` on the loop thread soon; from any thread.
    void post(std::function<void()> task);

    RelayRooms& rooms() { return rooms_; }
    double now() const { return now_; }

private:
    int listen_on(const std::string& host, int port, std::uint64_t id, int& fd_out);
    void accept_all(int listen_fd, bool websocket);
    void take_upgrade(RelayConnection& c);
    void end_websocket(RelayConnection& c);
    // Takes the connection out of its room if it is an end of one (true then).
    bool leave_room(RelayConnection& c, const std::string& reason);
    void handle(RelayConnection& c, std::uint32_t events);
    // Reads and passes on what the connection may send now.
    void pump(RelayConnection& c);
    void process_input(RelayConnection& c);
    void forward_frames(RelayConnection& c);
    void take_hello(RelayConnection& c, const std::string& body);
    void finish_open(std::uint64_t id, const std::string& code, const std::string& error);
    void finish_join(std::uint64_t id, const std::string& code, const std::string& error);
    void refuse(RelayConnection& c, const std::string& what, const std::string& error);
    bool can_read(const RelayConnection& c) const;
    void settle();
    void update_events(RelayConnection& c);
    void close_connection(RelayConnection& c, const std::string& reason);
    void tick();
    void run_posted();
    void log_limited(const std::string& line);
    RelayConnection* find(std::uint64_t id);

    const RelayLimits limits_;
    Log log_;
    RelayRooms rooms_;
    AddressLimiter hellos_;
    RelayNatsBridge* bridge_ = nullptr;
    SSL_CTX* tls_ = nullptr;
    int listen_fd_ = -1;
    int ws_listen_fd_ = -1;
    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    std::atomic<bool> stopping_{false};
    double now_ = 0;
    double last_tick_ = 0, last_idle_check_ = 0;

    std::uint64_t next_id_ = 1;
    std::unordered_map<std::uint64_t, std::unique_ptr<RelayConnection>> connections_;
    std::unordered_map<std::string, int> connections_per_address_;
    std::vector<std::uint64_t> changed_;
    int throttled_ = 0;

    std::mutex posted_lock_;
    std::vector<std::function<void()>> posted_;

    // Refusals are logged up to a few a second, the rest counted.
    double log_window_start_ = 0;
    int logged_in_window_ = 0;
    long unlogged_ = 0;
};
