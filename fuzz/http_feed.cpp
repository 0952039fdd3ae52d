/*
 * Plays client and server on one thread: the whole input is queued in a socket pair and its
 * sending side shut before the server starts reading the other end.
 */
#include "http_feed.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace fuzz_support {

ConnectionBounds fuzz_connection_bounds() {
    ConnectionBounds b;
    b.request_timeout = std::chrono::milliseconds(200);
    b.idle_timeout = std::chrono::milliseconds(50);
    b.write_timeout = std::chrono::milliseconds(200);
    b.keepalive_requests = 16;
    return b;
}

void serve_bytes(LobbyHttpServer& server, const std::uint8_t* data, std::size_t size) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    // Room for the whole request one way and every answer the other.
    int room = 4 << 20;
    for (int fd : ends) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
    // Nothing reads the other end yet, so a blocking write larger than the buffer would hang here;
    // this way the write fails and the loop drops the rest.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    std::size_t sent = 0;
    while (sent < size) {
        // A write may be partial: if 6 of 10 bytes go in, the next starts at data + 6.
        const ssize_t n = ::write(ends[1], data + sent, size - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(ends[1], SHUT_WR);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    server.serve_open_connection(ends[0], "203.0.113.7", 40000);
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace fuzz_support
