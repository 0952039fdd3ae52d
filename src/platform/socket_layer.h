// The handful of socket calls the two-player connection and the developer
// console make. One implementation per platform (socket_layer_posix.cpp,
// socket_layer_windows.cpp), chosen by the build.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Every socket made here is close-on-exec: a program the game launches (the
// updater's installer, a browser) must not inherit a listener or a connection.

// One TCP socket (listening or connected). The descriptor is closed when the
// last owner lets go, so a background thread that still holds it never reads
// from a recycled descriptor; `shutdown()` is how another thread wakes it up.
class TcpSocket {
public:
    // Takes ownership of a socket descriptor (POSIX) or SOCKET (Windows).
    explicit TcpSocket(std::intptr_t handle) : fd_(handle) {}
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // What a single read brought.
    enum class ReadStatus { data, closed, timeout, error };
    // Reads up to `n` bytes into `buf`; `got` is set to the count on data.
    ReadStatus read_some(char* buf, std::size_t n, std::size_t& got);
    // The same without waiting: timeout when nothing is there yet.
    ReadStatus read_now(char* buf, std::size_t n, std::size_t& got);
    // Writes all `n` bytes (never raises SIGPIPE); false on any error or time-out.
    bool write_all(const char* data, std::size_t n);

    // Seconds a read (or write) may wait before giving up; 0 = forever.
    bool set_read_timeout(double seconds);
    bool set_write_timeout(double seconds);

    // Ends both directions at once: blocked reads, writes and accepts in other
    // threads return, and a listening socket stops taking connections. Safe to
    // call more than once and from any thread.
    void shutdown();

    // Waits up to `seconds` for a connection on a listening socket.
    enum class AcceptStatus { accepted, timeout, error };
    AcceptStatus accept_within(double seconds, std::shared_ptr<TcpSocket>& out);

    // "a.b.c.d" of the other end, or "" when unknown.
    std::string peer_ip() const;
    // "a.b.c.d:port" of the other end, or "" when unknown.
    std::string peer_address() const;
    // The port this socket is bound to, or 0 when unknown.
    int local_port() const;

    // Waits up to `seconds` until at least one of `sockets` has something to
    // read (data, a close, an error, or a connection waiting on a listener).
    // The result holds one flag per socket, in order; all false on time-out.
    static std::vector<bool> wait_readable(const std::vector<const TcpSocket*>& sockets, double seconds);

private:
    std::intptr_t fd_;
    std::atomic<bool> shut_{false};  // shutdown() was called
};

// A listening socket on all IPv4 interfaces, or on 127.0.0.1 only with
// `loopback_only`. A port left by an earlier run can be bound again at once,
// but never one another program is listening on. Port 0 takes a free port.
// On failure returns null and sets `error` to the reason.
std::shared_ptr<TcpSocket> tcp_listen(int port, int backlog, std::string& error, bool loopback_only = false);

// Connects to `host` (address or name) on `port` within `timeout_s` seconds.
// On failure returns null and sets `error` to the reason.
std::shared_ptr<TcpSocket> tcp_connect(const std::string& host, int port, double timeout_s, std::string& error);

// Whether this process may open a UDP socket at all (not when descriptors
// have run out or sockets are forbidden). Nothing is sent.
bool udp_socket_available();

// The local IPv4 address the system would send from to reach `probe_ip`
// (a UDP "connect" only picks the route: nothing is sent). Absent on error.
std::optional<std::string> route_source_address(const std::string& probe_ip, int port);

// True when `host` is a literal loopback address (127.0.0.0/8 or ::1).
bool is_loopback_address(const std::string& host);
