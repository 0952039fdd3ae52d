#include "relay_connection.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "relay_clock.h"
#include "relay_protocol.h"
#include "relay_websocket.h"

namespace {

// Writes go out in pieces of at most this much, so one large frame to one
// player never holds the loop long.
constexpr std::size_t kWriteChunk = 256 * 1024;

}  // namespace

RelayConnection::RelayConnection(std::uint64_t id, int fd, SSL* ssl, std::string ip, std::string address_key,
                                 double now, std::size_t queued_bytes, std::vector<std::uint64_t>& changed,
                                 std::size_t ws_message_bytes)
    : state(ssl ? State::handshake : ws_message_bytes ? State::upgrade : State::hello),
      id_(id),
      fd_(fd),
      ssl_(ssl),
      ip_(std::move(ip)),
      key_(std::move(address_key)),
      queued_bytes_(queued_bytes),
      last_progress_(now),
      changed_(changed) {
    if (ws_message_bytes) ws_ = std::make_unique<WsReader>(ws_message_bytes);
}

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

bool RelayConnection::deliver(std::string_view frames, std::size_t count) {
    if (drop_now || failed_) return false;
    if (state == State::finishing) return true;  // the room is over; nothing more goes out
    // Over WebSocket each frame gains a message header of at most 10 bytes.
    const std::size_t framing = ws_open_ ? 10 * count : 0;
    if (queued() + frames.size() + framing > queued_bytes_) {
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

void RelayConnection::finish(const std::string& reason) {
    // A browser hears why its room ended in the Close frame.
    set_close(WS_CLOSE_NORMAL, reason);
    state = State::finishing;
    touch();
}

void RelayConnection::queue(std::string_view frames) {
    if (ws_open_) return queue_messages(frames);
    queue_raw(frames);
}

void RelayConnection::queue_raw(std::string_view bytes) {
    if (close_queued_) return;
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

void RelayConnection::queue_messages(std::string_view frames) {
    if (close_queued_) return;
    // One game frame a message, so a page reading messages gets whole frames;
    // bytes that are no whole frame (never from a room) go as one message.
    std::size_t at = 0;
    while (at < frames.size()) {
        std::size_t n = frames.size() - at;
        if (n >= RELAY_PREFIX_BYTES) {
            const std::size_t whole = RELAY_PREFIX_BYTES + frame_body_length(frames.data() + at);
            if (whole <= n) n = whole;
        }
        queue_raw(ws_frame_header(WS_OP_BINARY, n));
        queue_raw(frames.substr(at, n));
        at += n;
    }
}

void RelayConnection::open_websocket(std::string_view rest) {
    ws_open_ = true;
    input.clear();
    std::string replies;
    ws_->feed(rest.data(), rest.size(), input, replies);
    queue_raw(replies);
}

void RelayConnection::set_close(std::uint16_t code, const std::string& reason) {
    if (close_code_ != 0) return;
    close_code_ = code;
    close_reason_ = reason;
}

void RelayConnection::queue_close() {
    if (!ws_open_ || close_queued_) return;
    queue_raw(ws_close_frame(close_code_ ? close_code_ : WS_CLOSE_NORMAL, close_reason_));
    close_queued_ = true;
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
    // Raw bytes go straight to `input`: a raw connection, the upgrade request,
    // and what still comes once the WebSocket has ended (read to be dropped).
    if (!ws_open_ || close_queued_ || ws_->ended()) {
        const std::size_t at = input.size();
        input.resize(at + max);
        const Read r = read_raw(input.data() + at, max, got);
        input.resize(at + got);
        return r;
    }
    ws_scratch_.resize(max);
    const Read r = read_raw(ws_scratch_.data(), max, got);
    if (got > 0) {
        std::string replies;
        ws_->feed(ws_scratch_.data(), got, input, replies);
        if (!replies.empty()) {
            // Pongs wait like frames do: a player who pings and never reads
            // is a slow reader.
            if (queued() + replies.size() > queued_bytes_) {
                drop_now = true;
            } else {
                queue_raw(replies);
                if (!write_some()) drop_now = true;
            }
            touch();
        }
    }
    return r;
}

RelayConnection::Read RelayConnection::read_raw(char* into, std::size_t max, std::size_t& got) {
    got = 0;
    Read result = Read::data;
    if (ssl_) {
        tls_wants_read_ = false;
        ERR_clear_error();
        const int r = SSL_read(ssl_, into, static_cast<int>(max));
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
        const ssize_t r = ::recv(fd_, into, max, 0);
        if (r > 0) got = static_cast<std::size_t>(r);
        else if (r == 0) result = Read::closed;
        else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) result = Read::would_block;
        else result = Read::failed;
    }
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
