// The guest's end of a two-player session: connects to a host, sends its
// input and receives the host's states and messages on a background thread,
// sorted into fields and a queue that the frame loop reads. Sends never wait
// for the network: a send thread writes them in order.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "net/peer_link.h"

class RelayHandshake;
class TcpSocket;

class GameClient {
public:
    explicit GameClient(int port = NET_PORT);
    explicit GameClient(const PeerOptions& options);
    // Stops the peer (the receive thread ends by itself).
    ~GameClient();
    GameClient(const GameClient&) = delete;
    GameClient& operator=(const GameClient&) = delete;

    // Connects to the host at `ip` (address or host name) within 5 seconds and
    // starts receiving. On failure status says "Failed: " and why. A peer
    // makes one attempt in its life; a new attempt needs a new peer.
    bool connect(const std::string& ip);
    // Joins the host's room `room` on the relay set in the options (within
    // 5 seconds) and starts receiving, as connect() does. Once in the
    // peer's life, before or after a failed connect(). On failure
    // status says "Failed: " and why.
    //
    // With `polled` options (the page) connect() always fails (a page
    // cannot open a connection of its own), and connect_via_relay() only
    // starts the attempt: true when it began, joining() while it runs, and
    // poll() finishes it (connected(), or a "Failed: " status).
    bool connect_via_relay(const std::string& room);
    bool joining() const;
    // Once a frame on the frame loop: in polled mode advances the attempt and
    // does the receive side's work; otherwise nothing.
    void poll();
    bool polled() const;
    // The connection runs through the relay.
    bool via_relay() const;
    // Ends the session: running and connected turn false at once; messages
    // already sent are written, then the socket closes.
    void stop();

    // Takes one message from the host as the receive thread takes each one it
    // reads; false when the host is to be cut off (its party queue is full).
    bool receive(nlohmann::json message);
    // The oldest queued "party_..." message, or absent when none is waiting.
    std::optional<nlohmann::json> get_message();
    // Both send when connected and drop the message silently otherwise; they
    // never wait for the network.
    void send_input(const nlohmann::json& message);
    void send_data(const nlohmann::json& message);

    // The last "state" message, taken: absent when none arrived since the last call.
    std::optional<nlohmann::json> get_state();
    // The host's standing trade offer (a sprite bundle), not cleared by reading.
    std::optional<nlohmann::json> get_host_trade_offer() const;
    void clear_host_trade_offer();
    // One-shot: the host executed the trade. True once per arrival.
    bool check_trade_executed();

    // Set by "start"; the frame loop clears it when it starts the match.
    bool host_ready() const;
    void set_host_ready(bool v);
    // Player against player: from "start", or set by matchmaking.
    bool pvp_mode() const;
    void set_pvp_mode(bool v);
    // From the host's last "sprites" message.
    nlohmann::json host_sprites() const;
    std::string host_name() const;
    // The host's pause decision from its last "pause" message.
    bool pause_state() const;
    // The host sent "disconnect".
    bool disconnect_requested() const;

    bool running() const;
    bool connected() const;
    std::string status() const;
    // The host's address while connected, "???" otherwise.
    std::string host_address() const;

    struct Core;

private:
    // Starts receiving on a connected socket.
    void start_on(const std::shared_ptr<TcpSocket>& sock, const std::string& status);

    std::shared_ptr<Core> core_;
    bool attempted_ = false;
    bool relay_attempted_ = false;
    std::atomic<bool> via_relay_{false};
    // The polled attempt under way (frame loop only).
    std::unique_ptr<RelayHandshake> handshake_;
};
