/*
 * Gives a non-blocking socket reads and writes that wait up to a time limit, with OpenSSL in
 * between when a TLS context is given. receive_some and send_some make one attempt and report what
 * they need; their callers wait with poll and try again. Incoming bytes pass through buffer_ to
 * read, and outgoing bytes collect in out_ until flush. The order is handshake, then for each
 * request wait_for_request, start_request, reads and writes, and flush. Deadline and byte budget
 * belong to one request, while unread bytes and a write failure carry over to the next.
 */
#include "connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Gathered writes go out once they reach this size.
constexpr size_t kFlushAt = 64 * 1024;

}  // namespace

ConnectionStream::ConnectionStream(int fd, SSL_CTX* tls_context, std::string peer_ip, int peer_port,
                                   std::chrono::milliseconds write_timeout)
    : fd_(fd), peer_ip_(std::move(peer_ip)), peer_port_(peer_port), write_timeout_(write_timeout) {
    // A constructor has no result to return, so a failed TLS set-up is kept in tls_failed_ and
    // handshake() reports it. Without that flag a null ssl_ would look like a plain connection.
    if (tls_context) {
        ssl_ = SSL_new(tls_context);
        if (ssl_ && SSL_set_fd(ssl_, fd_) != 1) {
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        tls_failed_ = ssl_ == nullptr;
    }
}

ConnectionStream::~ConnectionStream() {
    if (ssl_) {
        // One try at a polite close; the socket is non-blocking, so this never waits.
        if (handshake_done_) SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
}

// The time left is worked out again on each round, so a signal that interrupts poll does not
// extend the wait. When `until` has already passed, poll still runs once with a zero time-out and
// can find the socket ready.
bool ConnectionStream::wait(short events, Clock::time_point until) const {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left < 0) left = 0;
        pollfd p{fd_, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (r > 0) return true;  // ready, or hung up: the next call finds out which
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool ConnectionStream::handshake(Clock::time_point deadline) {
    if (tls_failed_) return false;
    if (!ssl_ || handshake_done_) return true;
    for (;;) {
        // SSL_get_error also looks at this thread's OpenSSL error queue. An old entry left there
        // could make a harmless "try again" look like a failure, so the queue is emptied before
        // each TLS call.
        ERR_clear_error();
        int r = SSL_accept(ssl_);
        if (r == 1) {
            handshake_done_ = true;
            return true;
        }
        int e = SSL_get_error(ssl_, r);
        // Either direction can block at any step of the handshake, so OpenSSL says which one to
        // wait for. All the waits share the same deadline.
        if (e == SSL_ERROR_WANT_READ) {
            if (!wait(POLLIN, deadline)) return false;
        } else if (e == SSL_ERROR_WANT_WRITE) {
            if (!wait(POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
}

// Bytes already in buffer_ stay there, since wait_for_request has usually fetched the start of
// this request before the call. They count against the new budget when read() copies them out.
void ConnectionStream::start_request(Clock::time_point deadline, size_t max_bytes) {
    deadline_ = deadline;
    budget_ = max_bytes;
    overran_ = false;
}

ConnectionStream::Io ConnectionStream::receive_some(size_t& got) {
    got = 0;
    if (ssl_) {
        ERR_clear_error();
        int n = SSL_read(ssl_, buffer_, static_cast<int>(sizeof buffer_));
        if (n > 0) {
            got = static_cast<size_t>(n);
            return Io::Done;
        }
        switch (SSL_get_error(ssl_, n)) {
            case SSL_ERROR_WANT_READ:
                return Io::WantRead;
            // A TLS read may have to send protocol data before it can go on, so reading can end up
            // waiting for the socket to become writable.
            case SSL_ERROR_WANT_WRITE:
                return Io::WantWrite;
            case SSL_ERROR_ZERO_RETURN:
                return Io::Closed;
            default:
                return Io::Failed;
        }
    }
    for (;;) {
        ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return Io::Done;
        }
        // Since the buffer passed to recv is never empty, zero can only mean that the peer has
        // closed its sending side.
        if (n == 0) return Io::Closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WantRead;
        return Io::Failed;
    }
}

ConnectionStream::Io ConnectionStream::send_some(const char* ptr, size_t size, size_t& sent) {
    sent = 0;
    if (ssl_) {
        ERR_clear_error();
        // SSL_write takes an int, so a larger size is cut to INT_MAX and flush() sends the rest in
        // its next round.
        int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
        if (n > 0) {
            sent = static_cast<size_t>(n);
            return Io::Done;
        }
        switch (SSL_get_error(ssl_, n)) {
            case SSL_ERROR_WANT_READ:
                return Io::WantRead;
            case SSL_ERROR_WANT_WRITE:
                return Io::WantWrite;
            case SSL_ERROR_ZERO_RETURN:
                return Io::Closed;
            default:
                return Io::Failed;
        }
    }
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE
        // would by default end the process.
        ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        if (n >= 0) {
            sent = static_cast<size_t>(n);
            return Io::Done;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WantWrite;
        return Io::Failed;
    }
}

// New bytes are stored from the start of buffer_, so this may run only when everything in it has
// been read. Both callers check that first.
bool ConnectionStream::fill(Clock::time_point until) {
    for (;;) {
        size_t got = 0;
        switch (receive_some(got)) {
            case Io::Done:
                buffer_start_ = 0;
                buffer_end_ = got;
                return true;
            case Io::WantRead:
                if (!wait(POLLIN, until)) return false;
                break;
            case Io::WantWrite:
                if (!wait(POLLOUT, until)) return false;
                break;
            case Io::Closed:
            case Io::Failed:
                return false;
        }
    }
}

bool ConnectionStream::wait_for_request(Clock::time_point until) {
    if (buffer_start_ < buffer_end_) return true;
    return fill(until);
}

bool ConnectionStream::is_readable() const {
    if (buffer_start_ < buffer_end_) return true;
    // OpenSSL may hold decrypted bytes that have already left the socket. poll cannot see those
    // and would wait for data that is already here.
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    return wait(POLLIN, deadline_);
}

bool ConnectionStream::is_writable() const { return !write_failed_; }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (size == 0) return 0;
    if (budget_ == 0) {
        overran_ = true;
        return -1;
    }
    if (buffer_start_ == buffer_end_) {
        // The peer may be waiting for what was written (a "100 Continue").
        if (!flush()) return -1;
        // Either the deadline passed or the peer went away; only the first
        // is the client's overrun.
        if (!fill(deadline_)) {
            if (Clock::now() >= deadline_) overran_ = true;
            return -1;
        }
    }
    // The budget is charged for bytes handed out, not for bytes received. With 100 bytes buffered,
    // a budget of 60 and room for 4096, this copies 60; the next read finds the budget at 0 and
    // returns -1 with overran_ set.
    size_t n = std::min({size, buffer_end_ - buffer_start_, budget_});
    std::memcpy(ptr, buffer_ + buffer_start_, n);
    buffer_start_ += n;
    budget_ -= n;
    return static_cast<ssize_t>(n);
}

// Reports the full size as soon as the bytes are gathered, so success does not mean they were
// sent. A later failure shows up in flush() and in each write after it.
ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (write_failed_) return -1;
    out_.append(ptr, size);
    if (out_.size() >= kFlushAt && !flush()) return -1;
    return static_cast<ssize_t>(size);
}

bool ConnectionStream::flush() {
    if (write_failed_) return false;
    // One time limit covers the whole flush, however many sends it takes, so a peer that accepts a
    // few bytes at a time cannot stretch it.
    const auto until = Clock::now() + write_timeout_;
    size_t done = 0;
    while (done < out_.size()) {
        size_t sent = 0;
        Io r = send_some(out_.data() + done, out_.size() - done, sent);
        if (r == Io::Done) {
            done += sent;
        } else if (r == Io::Closed || r == Io::Failed || !wait(r == Io::WantRead ? POLLIN : POLLOUT, until)) {
            // A failed write is final. Part of the data may already be out, and anything sent
            // after the gap would be garbage to the peer, so the rest is dropped and later writes
            // are refused.
            write_failed_ = true;
            out_.clear();
            return false;
        }
    }
    out_.clear();
    return true;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = peer_ip_;
    port = peer_port_;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    // When the address cannot be read, the caller gets an empty ip and port 0.
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = {0};
    if (addr.ss_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    ip = text;
}
