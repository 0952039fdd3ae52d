/*
 * Carries the relay connection over the browser's WebSocket. open() creates the socket and
 * registers callbacks that get the address of Impl as their user pointer; they move the state from
 * connecting to open or closed and append incoming bytes to pending, which take_received()
 * empties. Once closed, a socket does not open again, and the first reason recorded stays.
 */
#include "platform/message_socket.h"

#include <emscripten/websocket.h>

#include <cstdint>
#include <utility>

// The page's own WebSocket: the browser connects and delivers on its event
// loop, between frames; the callbacks only store what happened.
struct MessageSocket::Impl {
    EMSCRIPTEN_WEBSOCKET_T socket = 0;
    MessageSocket::State state = MessageSocket::State::closed;
    std::string reason;
    std::string pending;

    void end(std::string why) {
        // The first reason wins: after an error has ended the connection, the close event or the
        // destructor's close() changes nothing. The state is set before the browser is asked to
        // close, so later callbacks already find the socket closed.
        if (state == MessageSocket::State::closed) return;
        state = MessageSocket::State::closed;
        reason = std::move(why);
        // 1000 is the WebSocket protocol's code for a normal closure.
        if (socket > 0) emscripten_websocket_close(socket, 1000, "");
    }
};

namespace {

EM_BOOL on_ws_open(int, const EmscriptenWebSocketOpenEvent*, void* user) {
    auto* impl = static_cast<MessageSocket::Impl*>(user);
    if (impl->state == MessageSocket::State::connecting) impl->state = MessageSocket::State::open;
    return EM_TRUE;
}

EM_BOOL on_ws_message(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
    auto* impl = static_cast<MessageSocket::Impl*>(user);
    // Messages that still arrive after end() are dropped, so pending stops growing once the socket
    // is closed.
    if (impl->state != MessageSocket::State::open) return EM_TRUE;
    // The relay sends binary messages only; text is not the game's.
    if (e->isText) {
        impl->end("The relay sent a text message");
        return EM_TRUE;
    }
    // Checked before the append, so pending never exceeds 8388608 bytes (8 << 20). The message
    // that would cross the limit is dropped whole, while bytes stored earlier can still be taken.
    if (impl->pending.size() + e->numBytes > MESSAGE_SOCKET_MAX_PENDING) {
        impl->end("The other side sent too much at once");
        return EM_TRUE;
    }
    impl->pending.append(reinterpret_cast<const char*>(e->data), e->numBytes);
    return EM_TRUE;
}

EM_BOOL on_ws_error(int, const EmscriptenWebSocketErrorEvent*, void* user) {
    auto* impl = static_cast<MessageSocket::Impl*>(user);
    if (impl->state == MessageSocket::State::connecting) impl->end("the WebSocket connection failed");
    else impl->end("The connection broke");
    return EM_TRUE;
}

EM_BOOL on_ws_close(int, const EmscriptenWebSocketCloseEvent* e, void* user) {
    auto* impl = static_cast<MessageSocket::Impl*>(user);
    // Read before the state is overwritten, because the reason depends on it: a close while
    // connecting is reported as a failed connection, whatever text came with the event.
    const bool was_connecting = impl->state == MessageSocket::State::connecting;
    if (impl->state != MessageSocket::State::closed) {
        impl->state = MessageSocket::State::closed;
        std::string why(e->reason);
        if (why.size() > 80) why.resize(80);
        impl->reason = was_connecting ? "the WebSocket connection failed" : why.empty() ? "The connection closed" : why;
    }
    return EM_TRUE;
}

bool is_ws_url(const std::string& url) { return url.rfind("ws://", 0) == 0 || url.rfind("wss://", 0) == 0; }

}  // namespace

std::shared_ptr<MessageSocket> MessageSocket::open(const std::string& url, double) {
    auto impl = std::make_unique<Impl>();
    if (!is_ws_url(url)) {
        // Set directly rather than through end(), which would return early because the state
        // starts as closed.
        impl->reason = "a page reaches the relay only at a ws:// or wss:// address";
    } else if (!emscripten_websocket_is_supported()) {
        impl->reason = "this browser has no WebSocket";
    } else {
        EmscriptenWebSocketCreateAttributes attrs;
        emscripten_websocket_init_create_attributes(&attrs);
        attrs.url = url.c_str();
        attrs.protocols = nullptr;
        attrs.createOnMainThread = EM_TRUE;
        const EMSCRIPTEN_WEBSOCKET_T s = emscripten_websocket_new(&attrs);
        if (s <= 0) {
            impl->reason = "the relay's address was refused by the browser";
        } else {
            impl->socket = s;
            impl->state = State::connecting;
            // The callbacks keep this raw pointer. It stays valid when impl moves into the
            // MessageSocket below, since moving a unique_ptr leaves the object at its address.
            emscripten_websocket_set_onopen_callback(s, impl.get(), on_ws_open);
            emscripten_websocket_set_onmessage_callback(s, impl.get(), on_ws_message);
            emscripten_websocket_set_onerror_callback(s, impl.get(), on_ws_error);
            emscripten_websocket_set_onclose_callback(s, impl.get(), on_ws_close);
        }
    }
    return std::make_shared<MessageSocket>(std::move(impl));
}

MessageSocket::MessageSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MessageSocket::~MessageSocket() {
    if (!impl_) return;
    close();
    // Deleting drops the callbacks, so none reaches the freed state.
    if (impl_->socket > 0) emscripten_websocket_delete(impl_->socket);
}

MessageSocket::State MessageSocket::state() { return impl_->state; }

std::string MessageSocket::reason() { return impl_->reason; }

bool MessageSocket::send(std::string_view bytes) {
    if (impl_->state != State::open) return false;
    if (emscripten_websocket_send_binary(impl_->socket, const_cast<char*>(bytes.data()),
                                         static_cast<uint32_t>(bytes.size())) != EMSCRIPTEN_RESULT_SUCCESS) {
        impl_->end("The connection broke");
        return false;
    }
    return true;
}

// Works in any state, so bytes received before the connection ended can still be collected; the
// exchange leaves pending empty for the next messages.
std::string MessageSocket::take_received() { return std::exchange(impl_->pending, {}); }

void MessageSocket::close() {
    if (impl_) impl_->end("Closed");
}
