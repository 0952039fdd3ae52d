#include "net/peer_link.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "net/message_fields.h"
#include "platform/message_socket.h"
#include "platform/socket_layer.h"
#include "platform/background.h"

using nlohmann::json;

bool is_party_message(const std::string& type) { return type.rfind("party_", 0) == 0; }

PeerLink::PeerLink(std::string status, std::string lost_status, PictureShrinker shrink_picture)
    : lost_status_(std::move(lost_status)), shrink_picture_(std::move(shrink_picture)), status_(std::move(status)) {}

namespace {

// The frame that goes out for `message`, or absent when it is too large even
// after shrinking its pictures (it is then left out and said so).
std::optional<std::string> outgoing_frame(const json& message, const PictureShrinker& shrink) {
    std::optional<std::string> frame;
    try {
        frame = frame_within_limit(message, shrink);
    } catch (const std::exception&) {
    }
    if (!frame) {
        // The other side would have to refuse it and end the connection.
        std::printf("[Inkclash] A \"%s\" message was too large to send and was left out\n",
                    field_text(message, "type", "?").c_str());
        std::fflush(stdout);
    }
    return frame;
}

}  // namespace

bool PeerLink::send(const json& message) {
    if (!connected) return false;
    if (write_directly_ || polled_) {
        auto frame = outgoing_frame(message, shrink_picture_);
        if (!frame) return false;
        return send_frame(std::move(*frame));
    }
    Outgoing item;
    item.message = message;  // copied outside the lock: the send thread never waits on a big copy
    return enqueue(std::move(item));
}

bool PeerLink::send_frame(std::string frame) {
    if (!connected) return false;
    if (polled_) {
        if (!polled_->send(frame)) {
            fail();
            return false;
        }
        last_sent_ = std::chrono::steady_clock::now();
        return true;
    }
    if (write_directly_) {
        std::lock_guard<std::mutex> g(direct_lock_);
        auto s = socket.load();
        if (!s) return false;
        if (!s->write_all(frame.data(), frame.size())) {
            fail();
            return false;
        }
        return true;
    }
    Outgoing item;
    item.frame = std::move(frame);
    return enqueue(std::move(item));
}

bool PeerLink::enqueue(Outgoing item) {
    bool overflow = false;
    {
        std::lock_guard<std::mutex> g(out_lock_);
        if (ended_ || closing_) return false;
        if (out_.size() >= MAX_OUTGOING_MESSAGES) overflow = true;
        else out_.push_back(std::move(item));
    }
    if (overflow) {
        fail();
        return false;
    }
    out_changed_.notify_one();
    return true;
}

void PeerLink::close() {
    {
        std::lock_guard<std::mutex> g(out_lock_);
        ended_ = true;
    }
    out_changed_.notify_all();
    if (auto s = socket.exchange(nullptr)) s->shutdown();
    if (polled_) polled_->close();
}

void PeerLink::close_after_sending() {
    bool now;
    {
        std::lock_guard<std::mutex> g(out_lock_);
        closing_ = true;
        now = !sender_running_;
    }
    out_changed_.notify_all();
    // With no send thread there is nothing to wait for.
    if (now) {
        if (auto s = socket.exchange(nullptr)) s->shutdown();
    }
    // A polled connection has handed every frame to its socket already,
    // which still sends them before it closes.
    if (polled_) polled_->close();
}

void PeerLink::fail() {
    // The status first: whoever sees the connection gone reads why.
    set_status(lost_status_);
    connected = false;
    close();
}

void PeerLink::set_status(std::string text) {
    std::lock_guard<std::mutex> g(status_lock_);
    status_ = std::move(text);
}

std::string PeerLink::status() const {
    std::lock_guard<std::mutex> g(status_lock_);
    return status_;
}

void PeerLink::start_threads(const std::shared_ptr<PeerLink>& link, const std::shared_ptr<TcpSocket>& socket,
                             MessageRoute route) {
    {
        std::lock_guard<std::mutex> g(link->out_lock_);
        link->sender_running_ = true;
    }
    if (!start_background_task("send_loop", [link, socket] { send_loop(link, socket); })) {
        std::lock_guard<std::mutex> g(link->out_lock_);
        link->sender_running_ = false;
        link->write_directly_ = true;
    }
    start_background_task("receive_loop",
                          [link, socket, route = std::move(route)] { receive_loop(link, socket, route); });
}

void PeerLink::send_loop(const std::shared_ptr<PeerLink>& link, const std::shared_ptr<TcpSocket>& socket) {
    const auto ping_every = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(PING_EVERY_S));
    for (;;) {
        Outgoing item;
        {
            std::unique_lock<std::mutex> lk(link->out_lock_);
            const bool woke = link->out_changed_.wait_for(
                lk, ping_every, [&] { return link->ended_ || link->closing_ || !link->out_.empty(); });
            if (!woke) {
                // Nothing to say for a while: a ping tells the other side we are still here.
                item.frame = encode_frame(nlohmann::json{{"type", "ping"}});
            } else {
                if (link->ended_ || link->out_.empty()) break;
                item = std::move(link->out_.front());
                link->out_.pop_front();
            }
        }
        // Sizing (and shrinking pictures, rarely) happens here, off the frame loop.
        std::optional<std::string> frame =
            item.frame.empty() ? outgoing_frame(item.message, link->shrink_picture_) : std::move(item.frame);
        if (!frame) continue;
        // A write that the other side does not take within the write time-out
        // fails; a half-written frame leaves the stream unusable either way.
        if (!socket->write_all(frame->data(), frame->size())) {
            link->fail();
            break;
        }
    }
    {
        std::lock_guard<std::mutex> g(link->out_lock_);
        link->sender_running_ = false;
        link->out_.clear();
    }
    socket->shutdown();
    // The link lets go of the socket too, so it closes once the receive thread ends.
    std::shared_ptr<TcpSocket> mine = socket;
    link->socket.compare_exchange_strong(mine, nullptr);
}

bool PeerLink::deliver(PeerLink& link, nlohmann::json& message, const MessageRoute& route) {
    // Whatever the other side sent, a bad message never ends the thread.
    auto type = message_type(message);
    if (!type) return true;
    if (*type == "ping") {
        link.peer_pings = true;
        return true;
    }
    try {
        return route(*type, message);
    } catch (const std::exception&) {
        return true;
    }
}

void PeerLink::receive_loop(const std::shared_ptr<PeerLink>& link, const std::shared_ptr<TcpSocket>& socket,
                            const MessageRoute& route) {
    using Clock = std::chrono::steady_clock;
    link->last_heard_ = Clock::now();
    while (link->running && link->connected) {
        RecvResult r = recv_msg(*socket);
        if (r.is_timeout()) {
            const double silent = std::chrono::duration<double>(Clock::now() - link->last_heard_).count();
            if (link->peer_pings && silent >= PEER_SILENCE_LIMIT_S) {
                std::printf("[Inkclash] The other player sent nothing for %.0f seconds: connection lost\n", silent);
                std::fflush(stdout);
                link->fail();
                socket->shutdown();
                return;
            }
            continue;
        }
        if (r.is_failure()) {
            link->fail();
            socket->shutdown();
            return;
        }
        link->last_heard_ = Clock::now();
        if (!deliver(*link, r.message, route)) {
            link->fail();
            socket->shutdown();
            return;
        }
    }
    // Stopped: let what was sent last go out, then the socket closes.
    link->connected = false;
    link->close_after_sending();
}

void PeerLink::start_polled(const std::shared_ptr<PeerLink>& link, std::shared_ptr<MessageSocket> socket,
                            FrameBuffer already, MessageRoute route) {
    link->polled_ = std::move(socket);
    link->polled_in_ = std::move(already);
    link->polled_route_ = std::move(route);
    link->last_heard_ = std::chrono::steady_clock::now();
    link->last_sent_ = link->last_heard_;
}

void PeerLink::poll() {
    if (!polled_ || !running || !connected) return;
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    // Frames that arrived before the socket closed still count.
    polled_in_.add(polled_->take_received(), now);
    for (;;) {
        RecvResult r = polled_in_.next(now);
        if (r.is_timeout()) break;
        if (r.is_failure()) {
            fail();
            return;
        }
        last_heard_ = now;
        if (!deliver(*this, r.message, polled_route_)) {
            fail();
            return;
        }
        if (!running || !connected) return;
    }
    if (polled_->state() == MessageSocket::State::closed) {
        fail();
        return;
    }
    const double silent = std::chrono::duration<double>(now - last_heard_).count();
    if (peer_pings && silent >= PEER_SILENCE_LIMIT_S) {
        std::printf("[Inkclash] The other player sent nothing for %.0f seconds: connection lost\n", silent);
        std::fflush(stdout);
        fail();
        return;
    }
    if (std::chrono::duration<double>(now - last_sent_).count() >= PING_EVERY_S) {
        send_frame(encode_frame(nlohmann::json{{"type", "ping"}}));
    }
}
