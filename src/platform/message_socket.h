// A message connection that never waits: the page's WebSocket to the relay,
// and on the desktop a plain TCP connection to the relay's game port that
// behaves the same way (used where no background thread can run, and by the
// tests of that mode). Bytes sent go out in order; bytes received are handed
// over in order, message boundaries not kept (the game's frames carry their
// own lengths). One implementation per platform (message_socket_browser.cpp,
// message_socket_native.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Received bytes a connection keeps for its reader; past this the other side
// is sending far faster than the game reads, and the connection is closed.
constexpr std::size_t MESSAGE_SOCKET_MAX_PENDING = 8u << 20;

class MessageSocket {
public:
    enum class State { connecting, open, closed };

    // Starts connecting to `url`: ws:// or wss:// in the page, tcp://HOST:PORT
    // (or HOST:PORT) on the desktop, where the connection is made at once
    // (within `connect_timeout_s`). Never null; a URL this build cannot use
    // gives a closed socket whose reason says why.
    static std::shared_ptr<MessageSocket> open(const std::string& url, double connect_timeout_s = 5.0);

    ~MessageSocket();
    MessageSocket(const MessageSocket&) = delete;
    MessageSocket& operator=(const MessageSocket&) = delete;

    State state();
    // Why the connection closed ("" while it has not).
    std::string reason();
    // Hands bytes over to be sent as one binary message; false when the
    // socket is not open (or the send failed: it is then closed).
    bool send(std::string_view bytes);
    // Everything received since the last call, in order ("" when nothing).
    std::string take_received();
    // Closes the connection; bytes already handed to send() still go out.
    void close();

    struct Impl;
    explicit MessageSocket(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};
