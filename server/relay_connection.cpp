#include "relay_connection.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "relay_clock.h"

namespace {

// Writes go out in pieces of at most this much, so one large frame to one
// player never holds the loop long.
constexpr std::size_t kWriteChunk = 256 * 1024;

}  // namespace

RelayConnection::RelayConnection(std::uint64_t id, int fd, SSL* ssl, std::string ip, std::string address_key,
                                 double now, std::size_t queued_bytes, std::vector<std::uint64_t>& changed)
    : state(ssl ? State::handshake : State::hello),
      id_(id),
      fd_(fd),
      ssl_(ssl),
      ip_(std::move(ip)),
      key_(std::move(address_key)),
      queued_bytes_(queued_bytes),
      last_progress_(now),
      changed_(changed) {}

void RelayConnection::touch() {
    if (touched_) return;
    touched_ = true;
    changed_.push_back(id_);
}

RelayConnection::~RelayConnection() {
    if (ssl_) {
        // A quiet shutdown: the socket closes next, nothing waits for the peer.
        SSL_set_quiet_shutdown(ssl_, 1);
        SSL_free(ssl_);
    }
    ::close(fd_);
}

bool RelayConnection::deliver(std::string_view frames, std::size_t) {
    if (drop_now || failed_) return false;
    if (state == State::finishing) return true;  // the room is over; nothing more goes out
    if (queued() + frames.size() > queued_bytes_) {
        drop_now = true;
        touch();
        return false;
    }
    queue(frames);
    // Written at once where the socket takes it: no wait for the next poll.
    if (!write_some()) drop_now = true;
    touch();
    return true;
}

void RelayConnection::finish(const std::string&) {
    state = State::finishing;
    touch();
}

void RelayConnection::queue(std::string_view bytes) {
    if (queued() == 0) {
        out_.clear();
        out_at_ = 0;
        last_progress_ = relay_clock_seconds();
    } else if (out_at_ >= out_.size() / 2) {
        // What was written goes, so the queue holds only what waits.
        out_.erase(0, out_at_);
        out_at_ = 0;
    }
    out_.append(bytes);
}

bool RelayConnection::continue_handshake() {
    tls_wants_read_ = tls_wants_write_ = false;
    ERR_clear_error();
    const int r = SSL_accept(ssl_);
    if (r == 1) return true;
    const int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ) tls_wants_read_ = true;
    else if (e == SSL_ERROR_WANT_WRITE) tls_wants_write_ = true;
    else failed_ = true;
    return false;
}

bool RelayConnection::tls_pending() const { return ssl_ && SSL_pending(ssl_) > 0; }

RelayConnection::Read RelayConnection::read_some(std::size_t max, std::size_t& got) {
    got = 0;
    if (max == 0) return Read::would_block;
    const std::size_t at = input.size();
    input.resize(at + max);
    Read result = Read::data;
    if (ssl_) {
        tls_wants_read_ = false;
        ERR_clear_error();
        const int r = SSL_read(ssl_, input.data() + at, static_cast<int>(max));
        if (r > 0) {
            got = static_cast<std::size_t>(r);
        } else {
            const int e = SSL_get_error(ssl_, r);
            if (e == SSL_ERROR_WANT_READ) {
                result = Read::would_block;
            } else if (e == SSL_ERROR_WANT_WRITE) {
                tls_wants_write_ = true;
                result = Read::would_block;
            } else if (e == SSL_ERROR_ZERO_RETURN) {
                result = Read::closed;
            } else {
                result = Read::failed;
            }
        }
    } else {
        const ssize_t r = ::recv(fd_, input.data() + at, max, 0);
        if (r > 0) got = static_cast<std::size_t>(r);
        else if (r == 0) result = Read::closed;
        else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) result = Read::would_block;
        else result = Read::failed;
    }
    input.resize(at + got);
    if (result == Read::failed) failed_ = true;
    return result;
}

bool RelayConnection::write_some() {
    if (failed_) return false;
    while (queued() > 0) {
        const std::size_t n = queued() < kWriteChunk ? queued() : kWriteChunk;
        std::size_t sent = 0;
        if (ssl_) {
            tls_wants_write_ = false;
            ERR_clear_error();
            const int r = SSL_write(ssl_, out_.data() + out_at_, static_cast<int>(n));
            if (r > 0) {
                sent = static_cast<std::size_t>(r);
            } else {
                const int e = SSL_get_error(ssl_, r);
                if (e == SSL_ERROR_WANT_WRITE) {
                    tls_wants_write_ = true;
                    return true;
                }
                if (e == SSL_ERROR_WANT_READ) {
                    tls_wants_read_ = true;
                    return true;
                }
                failed_ = true;
                return false;
            }
        } else {
            const ssize_t r = ::send(fd_, out_.data() + out_at_, n, MSG_NOSIGNAL);
            if (r < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
                failed_ = true;
                return false;
            }
            sent = static_cast<std::size_t>(r);
        }
        out_at_ += sent;
        last_progress_ = relay_clock_seconds();
    }
    out_.clear();
    out_at_ = 0;
    return true;
}

void RelayConnection::shut_down(double now) {
    if (shut_at_ > 0) return;
    shut_at_ = now;
    if (ssl_) {
        ERR_clear_error();
        SSL_shutdown(ssl_);
    }
    ::shutdown(fd_, SHUT_WR);
}
