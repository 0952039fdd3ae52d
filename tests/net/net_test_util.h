// Helpers for the networking tests: loopback socket pairs, raw frames and
// waiting for a background thread to catch up.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net/framing.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "platform/socket_layer.h"

// Polls `pred` until it holds or `seconds` pass; returns its last value.
template <class Pred>
bool wait_until(Pred pred, double seconds = 3.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Two connected TCP sockets on 127.0.0.1 (a free port each time).
struct LoopbackPair {
    std::shared_ptr<TcpSocket> near;  // the connecting side
    std::shared_ptr<TcpSocket> far;   // the accepted side
};

inline LoopbackPair make_loopback_pair() {
    std::string err;
    auto listener = tcp_listen(0, 1, err);
    EXPECT_TRUE(listener) << err;
    LoopbackPair p;
    if (!listener) return p;
    p.near = tcp_connect("127.0.0.1", listener->local_port(), 3.0, err);
    EXPECT_TRUE(p.near) << err;
    EXPECT_EQ(listener->accept_within(3.0, p.far), TcpSocket::AcceptStatus::accepted);
    return p;
}

// The 4-byte big-endian length prefix.
inline std::string prefix_of(std::uint32_t n) {
    std::string s(4, '\0');
    s[0] = static_cast<char>(n >> 24);
    s[1] = static_cast<char>(n >> 16);
    s[2] = static_cast<char>(n >> 8);
    s[3] = static_cast<char>(n);
    return s;
}

inline std::string raw_frame(const std::string& body) {
    return prefix_of(static_cast<std::uint32_t>(body.size())) + body;
}

inline bool write_raw(TcpSocket& s, const std::string& bytes) { return s.write_all(bytes.data(), bytes.size()); }

// A JSON object of exactly `total` bytes when dumped compactly: {"type":..,"pad":"xxx"}.
inline std::string padded_body(const std::string& type, std::size_t total) {
    std::string head = "{\"name\":\"big\",\"pad\":\"";
    std::string tail = "\",\"type\":\"" + type + "\"}";
    return head + std::string(total - head.size() - tail.size(), 'x') + tail;
}

// True when the far end closes (or resets) the connection within `seconds`;
// whatever arrives before the close is read and dropped.
inline bool closed_within(TcpSocket& s, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string buf(65536, '\0');
    for (;;) {
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        TcpSocket::wait_readable({&s}, left);
        std::size_t got = 0;
        auto st = s.read_now(buf.data(), buf.size(), got);
        if (st == TcpSocket::ReadStatus::closed || st == TcpSocket::ReadStatus::error) return true;
    }
}

// True when nothing has closed the connection (yet): a read finds no end.
inline bool still_open(TcpSocket& s) {
    char b;
    std::size_t got = 0;
    auto st = s.read_now(&b, 1, got);
    return st == TcpSocket::ReadStatus::timeout || st == TcpSocket::ReadStatus::data;
}

// A raw connection to a local port (a stranger, or a guest written by hand).
inline std::shared_ptr<TcpSocket> raw_connect(int port) {
    std::string err;
    auto s = tcp_connect("127.0.0.1", port, 3.0, err);
    EXPECT_TRUE(s) << err;
    return s;
}

// The same from another loopback address (127.0.0.2 and so on), as a
// connection from another machine would look to the host.
inline std::shared_ptr<TcpSocket> raw_connect_from(const std::string& source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) ::close(fd);
        ADD_FAILURE() << "could not connect from " << source;
        return nullptr;
    }
    return std::make_shared<TcpSocket>(fd);
}

// Options for a peer on loopback: a free port, no router traffic.
inline PeerOptions test_options(int port = 0, double read_timeout = NET_READ_TIMEOUT) {
    PeerOptions o;
    o.port = port;
    o.read_timeout = read_timeout;
    o.try_upnp = false;
    return o;
}
