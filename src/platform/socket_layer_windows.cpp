// Sockets on Windows (Winsock 2). Differences from the POSIX side that matter:
// handles are made non-inheritable instead of close-on-exec, a listener uses
// SO_EXCLUSIVEADDRUSE (Windows' SO_REUSEADDR would let another program take
// the port over), and a blocked receive is woken by cancelling its I/O.
#include "platform/socket_layer.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>

namespace {

// Winsock calls fail until WSAStartup has run. call_once makes this cheap to repeat and lets
// several threads arrive here first at the same time.
void start_winsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);  // never undone: sockets live until the process ends
    });
}

std::string error_text(int code) {
    char* buf = nullptr;
    // The system allocates the text and stores its address in buf, hence the odd cast; LocalFree
    // must release it. Ignoring inserts matters because messages with placeholders such as %1
    // would otherwise need arguments.
    DWORD len = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&buf), 0, nullptr);
    std::string text = len && buf ? std::string(buf, len) : "socket error " + std::to_string(code);
    if (buf) LocalFree(buf);
    // System messages usually end in a full stop and a line break, which would look wrong inside a
    // longer line of text.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

// TcpSocket stores its handle as a signed integer. A stored -1 converts to INVALID_SOCKET, so the
// checks against that constant also catch an empty object.
SOCKET as_socket(std::intptr_t h) { return static_cast<SOCKET>(h); }

// WSASocketW adds the overlapped attribute only when asked, while plain socket() sets it by
// default, so the flag is given here explicitly.
SOCKET new_socket(int family, int type, int protocol) {
    start_winsock();
    // Not inherited: a launched installer or browser must not hold the game's sockets.
    return WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

DWORD to_millis(double seconds) {
    if (seconds <= 0) return 0;  // 0 = wait forever
    // Rounded up, because 0.0004 s cut down to 0 ms would turn a very short limit into an endless
    // one.
    const double ms = std::ceil(seconds * 1000);
    // Converting a double too large for a DWORD is undefined, so long times are capped first.
    return ms >= static_cast<double>(ULONG_MAX) ? ULONG_MAX : static_cast<DWORD>(ms);
}

// Gives "ip" or "ip:port", and an empty string for any family other than IPv4 and IPv6.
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

// Waits until `s` is readable; 1 ready, 0 time-out, -1 error.
int wait_readable_one(SOCKET s, int ms) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = POLLRDNORM;
    const int r = WSAPoll(&p, 1, ms);
    // With a single entry WSAPoll can return no more than 1. A hang-up also counts as ready, and
    // the read that follows reports it.
    return r < 0 ? -1 : r;
}

// Sorts the outcome of one receive into a status. got is nonzero only together with data, and n
// should be at least 1, since a result of 0 is taken as the peer closing.
TcpSocket::ReadStatus read_from(SOCKET s, char* buf, std::size_t n, std::size_t& got) {
    got = 0;
    // recv takes an int length. Capping a larger buffer only means a shorter read, which callers
    // must expect from a stream anyway.
    const int want = n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
    const int r = ::recv(s, buf, want, 0);
    if (r > 0) {
        got = static_cast<std::size_t>(r);
        return TcpSocket::ReadStatus::data;
    }
    if (r == 0) return TcpSocket::ReadStatus::closed;
    const int err = WSAGetLastError();
    // WSAETIMEDOUT is what a receive reports when SO_RCVTIMEO runs out.
    if (err == WSAETIMEDOUT || err == WSAEWOULDBLOCK) return TcpSocket::ReadStatus::timeout;
    // A receive cancelled by shutdown() ends like a closed connection.
    if (err == WSAESHUTDOWN || err == WSAECONNABORTED || err == WSA_OPERATION_ABORTED || err == WSAEINTR) {
        return TcpSocket::ReadStatus::closed;
    }
    return TcpSocket::ReadStatus::error;
}

}  // namespace

TcpSocket::~TcpSocket() {
    if (as_socket(fd_) != INVALID_SOCKET) ::closesocket(as_socket(fd_));
}

TcpSocket::ReadStatus TcpSocket::read_some(char* buf, std::size_t n, std::size_t& got) {
    // Cleared before the early return, so the caller never sees a count left from an earlier read.
    got = 0;
    // Cancelling reaches only I/O that is already pending, so a read started after shutdown() is
    // stopped by the flag instead.
    if (shut_) return ReadStatus::closed;
    return read_from(as_socket(fd_), buf, n, got);
}

// Winsock has no per-call non-blocking flag, so a poll with no wait looks first and recv runs only
// when it can return at once. This holds with one reader per socket: a second one could take the
// data in between and leave this call blocked.
TcpSocket::ReadStatus TcpSocket::read_now(char* buf, std::size_t n, std::size_t& got) {
    got = 0;
    if (shut_) return ReadStatus::closed;
    const int ready = wait_readable_one(as_socket(fd_), 0);
    if (ready == 0) return ReadStatus::timeout;
    if (ready < 0) return ReadStatus::error;
    return read_from(as_socket(fd_), buf, n, got);
}

std::vector<bool> TcpSocket::wait_readable(const std::vector<const TcpSocket*>& sockets, double seconds) {
    std::vector<bool> ready(sockets.size(), false);
    // WSAPoll reports an invalid entry instead of skipping it, so only real sockets go in.
    std::vector<WSAPOLLFD> fds;
    // Maps each polled entry back to its place in the input. For {A, null, B} the polled list is
    // {A, B} and index is {0, 2}, so an event on the second entry sets ready[2].
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (!sockets[i] || as_socket(sockets[i]->fd_) == INVALID_SOCKET) continue;
        WSAPOLLFD p{};
        p.fd = as_socket(sockets[i]->fd_);
        p.events = POLLRDNORM;
        fds.push_back(p);
        index.push_back(i);
    }
    const int ms = seconds <= 0 ? 0 : static_cast<int>(std::ceil(seconds * 1000));
    // WSAPoll fails at once on an empty list. Sleeping for the same time keeps a caller that loops
    // on this function from spinning.
    if (fds.empty()) {
        Sleep(static_cast<DWORD>(ms));
        return ready;
    }
    if (WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms) <= 0) return ready;
    // Errors and hang-ups count as ready as well, so the next read on that socket can report them.
    for (std::size_t k = 0; k < fds.size(); ++k) ready[index[k]] = fds[k].revents != 0;
    return ready;
}

// Sends in pieces of at most INT_MAX bytes, because send takes an int length and may accept less
// than offered. On false part of the data may already have gone out, so the call cannot simply be
// repeated.
bool TcpSocket::write_all(const char* data, std::size_t n) {
    std::size_t sent = 0;
    while (sent < n) {
        // Looked at before every piece, so a shutdown() from another thread stops a long transfer
        // between sends.
        if (shut_) return false;
        const std::size_t left = n - sent;
        const int chunk = left > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
        const int r = ::send(as_socket(fd_), data + sent, chunk, 0);
        if (r > 0) {
            sent += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && WSAGetLastError() == WSAEINTR) continue;
        return false;
    }
    return true;
}

// Windows takes this option as a DWORD of milliseconds, not as a timeval. Zero or less removes the
// limit.
bool TcpSocket::set_read_timeout(double seconds) {
    DWORD ms = to_millis(seconds);
    return ::setsockopt(as_socket(fd_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

bool TcpSocket::set_write_timeout(double seconds) {
    DWORD ms = to_millis(seconds);
    return ::setsockopt(as_socket(fd_), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

void TcpSocket::shutdown() {
    // Set before the receive is cancelled, so a thread that wakes and reads again finds the flag
    // and gets closed. The handle itself stays valid until the destructor.
    shut_ = true;
    ::shutdown(as_socket(fd_), SD_BOTH);
    // Unlike POSIX, shutting a socket down does not return a receive another
    // thread is blocked in; cancelling the socket's pending I/O does.
    CancelIoEx(reinterpret_cast<HANDLE>(as_socket(fd_)), nullptr);
}

// out changes only when the result is accepted. A socket that was shut down gives error and not
// timeout, which lets an accept loop tell that it should end.
TcpSocket::AcceptStatus TcpSocket::accept_within(double seconds, std::shared_ptr<TcpSocket>& out) {
    if (shut_) return AcceptStatus::error;
    const int r = wait_readable_one(as_socket(fd_), static_cast<int>(seconds * 1000));
    if (r == 0) return AcceptStatus::timeout;
    if (r < 0) return AcceptStatus::error;
    // Read again because shutdown() may have come during the wait, which can also be what ended
    // it.
    if (shut_) return AcceptStatus::error;
    SOCKET c = ::accept(as_socket(fd_), nullptr, nullptr);
    if (c == INVALID_SOCKET) {
        const int err = WSAGetLastError();
        // The client may have given up between the wait and the accept.
        if (err == WSAEWOULDBLOCK || err == WSAECONNRESET || err == WSAEINTR) return AcceptStatus::timeout;
        return AcceptStatus::error;
    }
    // accept has no option for a non-inheritable handle, so the flag is cleared right after the
    // handle appears.
    SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
    BOOL one = TRUE;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    // From here the TcpSocket owns the handle and its destructor closes it.
    out = std::make_shared<TcpSocket>(static_cast<std::intptr_t>(c));
    return AcceptStatus::accepted;
}

std::string TcpSocket::peer_ip() const {
    sockaddr_storage ss{};
    int len = sizeof ss;
    if (::getpeername(as_socket(fd_), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
    return sockaddr_text(ss, false);
}

std::string TcpSocket::peer_address() const {
    sockaddr_storage ss{};
    int len = sizeof ss;
    if (::getpeername(as_socket(fd_), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
    return sockaddr_text(ss, true);
}

// After listening on port 0 this gives the port the system chose; 0 means it could not be read.
int TcpSocket::local_port() const {
    sockaddr_storage ss{};
    int len = sizeof ss;
    if (::getsockname(as_socket(fd_), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port);
    return 0;
}

std::shared_ptr<TcpSocket> tcp_listen(int port, int backlog, std::string& error, bool loopback_only) {
    SOCKET s = new_socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = error_text(WSAGetLastError());
        return nullptr;
    }
    // Owned from here on, so a failed bind or listen closes the handle on return. The error text
    // is built before that, while the last error code is still the one from the failed call.
    auto sock = std::make_shared<TcpSocket>(static_cast<std::intptr_t>(s));
    // Windows lets a closed listener's port be bound again at once; this only
    // keeps other programs from binding it while we listen.
    BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
    addr.sin_port = htons(static_cast<u_short>(port));
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, backlog) != 0) {
        error = error_text(WSAGetLastError());
        return nullptr;
    }
    return sock;
}

namespace {

// One connect attempt with a deadline: non-blocking connect, then wait for it.
// select() rather than WSAPoll, which does not report a refused connect.
SOCKET connect_one(const addrinfo* ai, int timeout_ms, std::string& error) {
    SOCKET s = new_socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == INVALID_SOCKET) {
        error = error_text(WSAGetLastError());
        return INVALID_SOCKET;
    }
    // Non-blocking only while connecting, so that select can enforce the time limit.
    u_long nonblocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonblocking);
    if (::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
        const int err = WSAGetLastError();
        // WSAEWOULDBLOCK means the connect is under way; any other code is a final failure.
        if (err != WSAEWOULDBLOCK) {
            error = error_text(err);
            ::closesocket(s);
            return INVALID_SOCKET;
        }
        // On Windows a finished connect shows up in the write set when it worked and in the
        // exception set when it failed, so both are watched.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval tv{};
        // Split into seconds and microseconds: 2500 ms becomes 2 s and 500000 us. The first
        // argument of select below is ignored on Windows.
        tv.tv_sec = timeout_ms / 1000;
        tv.tv_usec = (timeout_ms % 1000) * 1000;
        const int r = ::select(0, nullptr, &writable, &failed, &tv);
        if (r <= 0) {
            error = r == 0 ? "timed out" : error_text(WSAGetLastError());
            ::closesocket(s);
            return INVALID_SOCKET;
        }
        int soerr = 0;
        int len = sizeof soerr;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soerr), &len);
        if (FD_ISSET(s, &failed) || soerr != 0) {
            // The exception set can flag a failure while SO_ERROR still reads 0. A refused
            // connection is then reported, so that error does not describe success.
            error = error_text(soerr != 0 ? soerr : WSAECONNREFUSED);
            ::closesocket(s);
            return INVALID_SOCKET;
        }
    }
    // Back to blocking mode, since read_some and write_all wait inside recv and send under their
    // timeouts.
    nonblocking = 0;
    ::ioctlsocket(s, FIONBIO, &nonblocking);
    // Inputs and states are small and frequent: send them at once.
    BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return s;
}

}  // namespace

std::shared_ptr<TcpSocket> tcp_connect(const std::string& host, int port, double timeout_s, std::string& error) {
    // The name lookup needs Winsock running, and it comes before the first new_socket call, which
    // would otherwise start it.
    start_winsock();
    using clock = std::chrono::steady_clock;
    // One deadline for the lookup and all addresses together. The lookup is not interrupted, but
    // its time counts.
    const auto deadline = clock::now() + std::chrono::duration<double>(timeout_s);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (gai != 0 || !list) {
        // On Windows getaddrinfo returns ordinary Winsock error codes, so error_text can describe
        // them.
        error = gai != 0 ? error_text(gai) : "no address";
        return nullptr;
    }
    std::shared_ptr<TcpSocket> result;
    // Not cleared on success, so only the returned pointer tells whether the connection was made.
    error = "timed out";
    for (const addrinfo* ai = list; ai && !result; ai = ai->ai_next) {
        // Addresses are tried one after another with the time still left: if 1.5 s of 4 s are
        // gone, the next one gets about 2500 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            error = "timed out";
            break;
        }
        SOCKET s = connect_one(ai, static_cast<int>(left), error);
        if (s != INVALID_SOCKET) result = std::make_shared<TcpSocket>(static_cast<std::intptr_t>(s));
    }
    ::freeaddrinfo(list);
    return result;
}

bool udp_socket_available() {
    SOCKET s = new_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return false;
    ::closesocket(s);
    return true;
}

// Connecting a UDP socket sends nothing, but makes the system choose a route and a source address,
// which getsockname then returns. probe_ip must be a numeric IPv4 address; anything else gives
// nullopt.
std::optional<std::string> route_source_address(const std::string& probe_ip, int port) {
    start_winsock();
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_port = htons(static_cast<u_short>(port));
    if (::inet_pton(AF_INET, probe_ip.c_str(), &probe.sin_addr) != 1) return std::nullopt;
    SOCKET s = new_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return std::nullopt;
    std::optional<std::string> result;
    if (::connect(s, reinterpret_cast<sockaddr*>(&probe), sizeof probe) == 0) {
        sockaddr_storage ss{};
        int len = sizeof ss;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
            std::string text = sockaddr_text(ss, false);
            if (!text.empty()) result = text;
        }
    }
    ::closesocket(s);
    return result;
}

bool is_loopback_address(const std::string& host) {
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}
