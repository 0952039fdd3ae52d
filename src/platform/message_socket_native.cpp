/*
 * Carries the relay connection over a plain TCP socket. open() splits the address and connects
 * before it returns, so a caller sees the socket open or closed, never connecting. No callbacks
 * run here: incoming bytes are read only inside take_received(), so a connection ended by the
 * other side is noticed there or by a failing send(), not by state() alone.
 */
#include "platform/message_socket.h"

#include <cctype>
#include <utility>

#include "platform/socket_layer.h"

struct MessageSocket::Impl {
    std::shared_ptr<TcpSocket> socket;
    MessageSocket::State state = MessageSocket::State::closed;
    std::string reason;
    std::string pending;

    void end(std::string why) {
        if (state == MessageSocket::State::closed) return;
        state = MessageSocket::State::closed;
        reason = std::move(why);
        if (socket) socket->shutdown();
    }
};

namespace {

// "tcp://HOST:PORT" or "HOST:PORT" split; false for anything else.
bool split_tcp_url(std::string_view url, std::string& host, int& port) {
    constexpr std::string_view scheme = "tcp://";
    if (url.substr(0, scheme.size()) == scheme) {
        url.remove_prefix(scheme.size());
    } else if (url.find("://") != std::string_view::npos) {
        return false;
    }
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    // The last colon separates the port, so the host may hold colons itself: "::1:7000" gives host
    // "::1" and port 7000. A colon at position 0 would leave the host empty.
    const size_t colon = url.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view digits = url.substr(colon + 1);
    // Five digits are enough for 65535, and the limit keeps p at 99999 or less, so it cannot
    // overflow before the range check.
    if (digits.empty() || digits.size() > 5) return false;
    int p = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        p = p * 10 + (c - '0');
    }
    if (p < 1 || p > 65535) return false;
    host = std::string(url.substr(0, colon));
    port = p;
    return true;
}

}  // namespace

std::shared_ptr<MessageSocket> MessageSocket::open(const std::string& url, double connect_timeout_s) {
    auto impl = std::make_unique<Impl>();
    std::string host;
    int port = 0;
    if (!split_tcp_url(url, host, port)) {
        // The state is still its initial closed, where end() does nothing, so the reason is
        // written directly.
        impl->reason = "not a tcp://HOST:PORT address: " + url.substr(0, 80);
    } else {
        std::string error;
        impl->socket = tcp_connect(host, port, connect_timeout_s, error);
        if (impl->socket) {
            impl->socket->set_write_timeout(5.0);
            impl->state = State::open;
        } else {
            impl->reason = error;
        }
    }
    return std::make_shared<MessageSocket>(std::move(impl));
}

MessageSocket::MessageSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MessageSocket::~MessageSocket() { close(); }

MessageSocket::State MessageSocket::state() { return impl_->state; }

std::string MessageSocket::reason() { return impl_->reason; }

bool MessageSocket::send(std::string_view bytes) {
    if (impl_->state != State::open) return false;
    if (!impl_->socket->write_all(bytes.data(), bytes.size())) {
        impl_->end("The connection broke");
        return false;
    }
    return true;
}

std::string MessageSocket::take_received() {
    if (impl_->state == State::open) {
        char buf[16384];
        // Reads until a status other than data comes back. Bytes read before the connection ended
        // stay in pending, so even the call that finds it closed returns them.
        for (;;) {
            std::size_t got = 0;
            const TcpSocket::ReadStatus r = impl_->socket->read_now(buf, sizeof buf, got);
            if (r == TcpSocket::ReadStatus::data) {
                impl_->pending.append(buf, got);
                // Checked after the append, so pending can pass the limit by up to one buffer,
                // 16384 bytes, before the connection is ended; those bytes are still returned
                // below.
                if (impl_->pending.size() > MESSAGE_SOCKET_MAX_PENDING) {
                    impl_->end("The other side sent too much at once");
                    break;
                }
                continue;
            }
            if (r == TcpSocket::ReadStatus::closed) impl_->end("The connection closed");
            if (r == TcpSocket::ReadStatus::error) impl_->end("The connection broke");
            break;
        }
    }
    return std::exchange(impl_->pending, {});
}

void MessageSocket::close() {
    if (impl_) impl_->end("Closed");
}
