// The parts of a two-player connection that host and guest share: their
// options, the receive loop and the guarded writing of frames.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "net/framing.h"

class TcpSocket;

// How a peer connects. Tests use a free port and short time-outs.
struct PeerOptions {
    int port = NET_PORT;                    // 0 lets a host take any free port
    double read_timeout = NET_READ_TIMEOUT;
    double write_timeout = NET_READ_TIMEOUT;  // a guest that stops reading cannot freeze the host for longer
    bool try_upnp = true;                   // host only: ask the router to open the port
};

// One connected socket with the flags the frame loop reads without a lock.
struct PeerLink {
    std::atomic<bool> running{false};
    std::atomic<bool> connected{false};
    std::atomic<std::shared_ptr<TcpSocket>> socket;

    // Writes one whole frame; two sends never interleave. A failed write
    // leaves the byte stream unusable, so the connection is ended.
    bool send(const nlohmann::json& message);
    // Ends the connection and wakes the receive thread.
    void close();

    void set_status(std::string text);
    std::string status() const;

private:
    std::mutex send_lock_;
    mutable std::mutex status_lock_;
    std::string status_;
};

// Starts the receive thread for `link`: reads frames while running and
// connected, hands every map with a text "type" to `route` (other values are
// dropped) and, when the connection fails, clears `connected`, sets the status
// to `lost_status`. The socket is ended when the thread ends. The thread holds
// `link` (and whatever `route` captures), so the peer object may go first.
void start_receive_thread(std::shared_ptr<PeerLink> link, std::shared_ptr<TcpSocket> socket,
                          std::function<void(const std::string& type, nlohmann::json& msg)> route,
                          std::string lost_status);
