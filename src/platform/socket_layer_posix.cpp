/*
 * Carries TCP connections over blocking POSIX sockets and answers a few questions about the local
 * network. tcp_listen and tcp_connect create descriptors and hand each one to a shared TcpSocket,
 * whose destructor closes it. accept_within wraps incoming clients the same way. Reads and writes
 * then block on that descriptor up to the limits set by the timeout setters, and system errors are
 * folded into small status values or a false result. shutdown ends the traffic but leaves the
 * descriptor open for the destructor.
 */
#include "platform/socket_layer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Zero or a negative value gives an all-zero timeval, which the socket timeout options take as no
// time limit.
timeval to_timeval(double seconds) {
    timeval tv{};
    if (seconds > 0) {
        tv.tv_sec = static_cast<time_t>(seconds);
        tv.tv_usec = static_cast<suseconds_t>(std::lround((seconds - static_cast<double>(tv.tv_sec)) * 1e6));
        // Rounding can reach a full second: 1.9999997 gives 1 s and 1000000 us, outside the range
        // allowed for tv_usec, so it is carried over to 2 s and 0 us.
        if (tv.tv_usec >= 1000000) {
            tv.tv_sec += 1;
            tv.tv_usec -= 1000000;
        }
        // A tiny positive time such as 0.0000001 s rounds to zero, which would mean waiting
        // forever, so it becomes 1 us.
        if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
    }
    return tv;
}

// Both the address and the port, as "ip" or "ip:port".
std::string sockaddr_text(const sockaddr_storage& ss, bool with_port) {
    char buf[INET6_ADDRSTRLEN] = "";
    int port = 0;
    if (ss.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        if (!inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf)) return "";
        port = ntohs(a->sin_port);
    } else if (ss.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        if (!inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf)) return "";
        port = ntohs(a->sin6_port);
    } else {
        return "";
    }
    std::string s = buf;
    if (with_port) s += ":" + std::to_string(port);
    return s;
}

int new_socket(int family, int type) {
    // Close-on-exec: a launched updater or browser must not inherit the connection.
    return ::socket(family, type | SOCK_CLOEXEC, 0);
}

}  // namespace

TcpSocket::~TcpSocket() {
    if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

namespace {

// Shared by read_some and read_now, which differ only in the flags. got is nonzero only together
// with data. Ask for at least one byte, since a zero-length receive returns 0 and would be taken
// for a closed connection.
TcpSocket::ReadStatus read_with(int fd, char* buf, std::size_t n, std::size_t& got, int flags) {
    got = 0;
    for (;;) {
        ssize_t r = ::recv(fd, buf, n, flags);
        if (r > 0) {
            got = static_cast<std::size_t>(r);
            return TcpSocket::ReadStatus::data;
        }
        if (r == 0) return TcpSocket::ReadStatus::closed;
        if (errno == EINTR) continue;
        // The same error reports an expired SO_RCVTIMEO and an empty buffer under MSG_DONTWAIT, so
        // for read_now a timeout just means nothing has arrived yet.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return TcpSocket::ReadStatus::timeout;
        return TcpSocket::ReadStatus::error;
    }
}

}  // namespace

TcpSocket::ReadStatus TcpSocket::read_some(char* buf, std::size_t n, std::size_t& got) {
    return read_with(static_cast<int>(fd_), buf, n, got, 0);
}

// MSG_DONTWAIT affects this one call, so the socket stays blocking for read_some and write_all.
TcpSocket::ReadStatus TcpSocket::read_now(char* buf, std::size_t n, std::size_t& got) {
    return read_with(static_cast<int>(fd_), buf, n, got, MSG_DONTWAIT);
}

std::vector<bool> TcpSocket::wait_readable(const std::vector<const TcpSocket*>& sockets, double seconds) {
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    // The entries keep the order of the input, so results match by index. A null socket becomes
    // descriptor -1, which poll skips and leaves with revents 0.
    for (const TcpSocket* s : sockets) fds.push_back(pollfd{s ? static_cast<int>(s->fd_) : -1, POLLIN, 0});
    std::vector<bool> ready(sockets.size(), false);
    // Rounded up so that a short wait such as 0.0004 s becomes 1 ms and not a poll that returns at
    // once.
    const int ms = seconds <= 0 ? 0 : static_cast<int>(std::ceil(seconds * 1000));
    if (::poll(fds.data(), fds.size(), ms) <= 0) return ready;
    // Hang-ups and errors count as ready too, so the caller goes on to read and learns that the
    // connection has ended.
    for (std::size_t i = 0; i < fds.size(); ++i) ready[i] = fds[i].revents != 0;
    return ready;
}

// Loops because send may take only part of the data. On false some bytes may already be on their
// way, so repeating the whole call would send them twice.
bool TcpSocket::write_all(const char* data, std::size_t n) {
    std::size_t sent = 0;
    while (sent < n) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed raises SIGPIPE, which
        // by default ends the process.
        ssize_t r = ::send(static_cast<int>(fd_), data + sent, n - sent, MSG_NOSIGNAL);
        if (r > 0) {
            sent += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
    return true;
}

bool TcpSocket::set_read_timeout(double seconds) {
    timeval tv = to_timeval(seconds);
    return ::setsockopt(static_cast<int>(fd_), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool TcpSocket::set_write_timeout(double seconds) {
    timeval tv = to_timeval(seconds);
    return ::setsockopt(static_cast<int>(fd_), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// Wakes a thread blocked in read_some, which then sees a closed connection. The descriptor is not
// closed here, because its number could be reused while that thread still holds it.
void TcpSocket::shutdown() {
    shut_ = true;
    ::shutdown(static_cast<int>(fd_), SHUT_RDWR);
}

// out is set only when the result is accepted. An interrupted wait counts as a timeout, so the
// caller can simply call again.
TcpSocket::AcceptStatus TcpSocket::accept_within(double seconds, std::shared_ptr<TcpSocket>& out) {
    pollfd p{static_cast<int>(fd_), POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(seconds * 1000));
    if (r == 0) return AcceptStatus::timeout;
    if (r < 0) return errno == EINTR ? AcceptStatus::timeout : AcceptStatus::error;
    // accept4 sets close-on-exec as the descriptor is created, leaving no gap in which another
    // thread could launch a program that inherits it.
    int c = ::accept4(static_cast<int>(fd_), nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
        // The client may have given up between poll and accept.
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) return AcceptStatus::timeout;
        return AcceptStatus::error;
    }
    int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out = std::make_shared<TcpSocket>(c);
    return AcceptStatus::accepted;
}

std::string TcpSocket::peer_ip() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(static_cast<int>(fd_), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
    return sockaddr_text(ss, false);
}

std::string TcpSocket::peer_address() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(static_cast<int>(fd_), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
    return sockaddr_text(ss, true);
}

// After tcp_listen with port 0 this tells which port the system picked. 0 means the port could not
// be read.
int TcpSocket::local_port() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(static_cast<int>(fd_), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port);
    return 0;
}

std::shared_ptr<TcpSocket> tcp_listen(int port, int backlog, std::string& error, bool loopback_only) {
    int fd = new_socket(AF_INET, SOCK_STREAM);
    if (fd < 0) {
        error = errno_text(errno);
        return nullptr;
    }
    // Ownership passes to the object at once, so the failure return below closes the descriptor
    // without further code.
    auto sock = std::make_shared<TcpSocket>(fd);
    // Lets a restarted listener bind its port while old connections on it are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
        error = errno_text(errno);
        return nullptr;
    }
    return sock;
}

namespace {

// One connect attempt with a deadline: non-blocking connect, then wait for it.
int connect_one(const addrinfo* ai, int timeout_ms, std::string& error) {
    int fd = new_socket(ai->ai_family, ai->ai_socktype);
    if (fd < 0) {
        error = errno_text(errno);
        return -1;
    }
    // The original flags are kept so that the socket can go back to blocking mode once connected,
    // as the read and write timeouts expect.
    int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (r != 0 && errno != EINPROGRESS) {
        error = errno_text(errno);
        ::close(fd);
        return -1;
    }
    // A connect that succeeds at once, as can happen on the local machine, needs no wait.
    if (r != 0) {
        pollfd p{fd, POLLOUT, 0};
        int pr;
        do {
            pr = ::poll(&p, 1, timeout_ms);
        } while (pr < 0 && errno == EINTR);
        if (pr <= 0) {
            error = pr == 0 ? "timed out" : errno_text(errno);
            ::close(fd);
            return -1;
        }
        // Writable only means the attempt is over, whether it worked or not. SO_ERROR tells which.
        int soerr = 0;
        socklen_t len = sizeof soerr;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
        if (soerr != 0) {
            error = errno_text(soerr);
            ::close(fd);
            return -1;
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    // Inputs and states are small and frequent: send them at once.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

std::shared_ptr<TcpSocket> tcp_connect(const std::string& host, int port, double timeout_s, std::string& error) {
    using clock = std::chrono::steady_clock;
    // One deadline covers the name lookup and every address tried. The lookup cannot be cut short,
    // but the time it takes is subtracted from what the attempts get.
    const auto deadline = clock::now() + std::chrono::duration<double>(timeout_s);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (gai != 0 || !list) {
        error = gai != 0 ? ::gai_strerror(gai) : "no address";
        return nullptr;
    }
    std::shared_ptr<TcpSocket> result;
    // The text stays in place even when a later address connects, so callers must judge success by
    // the returned pointer and not by error.
    error = "timed out";
    for (const addrinfo* ai = list; ai && !result; ai = ai->ai_next) {
        // Each address gets what is left: with 5 s in total and 2 s already spent, the next
        // attempt may take about 3000 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            error = "timed out";
            break;
        }
        int fd = connect_one(ai, static_cast<int>(left), error);
        if (fd >= 0) result = std::make_shared<TcpSocket>(fd);
    }
    ::freeaddrinfo(list);
    return result;
}

bool udp_socket_available() {
    int fd = new_socket(AF_INET, SOCK_DGRAM);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Finds the local IPv4 address the system would use to reach probe_ip. Connecting a UDP socket
// sends no packet; it only picks the route and fixes the source address, which getsockname then
// reads. Host names are not resolved and give nullopt.
std::optional<std::string> route_source_address(const std::string& probe_ip, int port) {
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, probe_ip.c_str(), &probe.sin_addr) != 1) return std::nullopt;
    int fd = new_socket(AF_INET, SOCK_DGRAM);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> result;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&probe), sizeof probe) == 0) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
            std::string s = sockaddr_text(ss, false);
            if (!s.empty()) result = s;
        }
    }
    ::close(fd);
    return result;
}

bool is_loopback_address(const std::string& host) {
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}
