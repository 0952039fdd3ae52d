// The host's end of a two-player session: listens for the one guest, receives
// its messages on background threads and sorts them into fields and queues
// that the frame loop reads. The host is authoritative and sends the states.
// Sends never wait for the network: a send thread writes them in order.
#pragma once

#include <nlohmann/json.hpp>

#include <concepts>
#include <memory>
#include <optional>
#include <string>

#include "net/peer_link.h"
#include "net/upnp_manager.h"

class GameServer {
public:
    // Finds the local address and prepares the UPnP attempt; nothing listens yet.
    explicit GameServer(int port = NET_PORT);
    explicit GameServer(const PeerOptions& options);
    // Stops the peer (threads end by themselves).
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Listens on the port (all interfaces), starts the UPnP attempt
    // and the accept thread. False when the port cannot be bound: status then
    // says "Failed: " and why, and no thread is started. A peer starts once.
    // The guest is the first connection whose opening message is "party_join"
    // or "sprites" (within the first-message time-out); until one does, every
    // connection is judged side by side and the others are closed.
    // With `polled` options (no background threads: the page) nothing
    // listens: the host is reached only through a relay room, kept open by
    // poll(); false, with "Failed: " and why, when no relay is set.
    bool start();
    // Once a frame on the frame loop: in polled mode keeps the relay room,
    // takes the guest and does the receive side's work; otherwise nothing.
    void poll();
    // Reached only through the relay (polled mode): no address to show.
    bool relay_only() const;
    // Ends the session: running and connected turn false at once; the router
    // mapping is removed on a background thread; messages already sent are
    // written, then both sockets close.
    void stop();

    // Takes one message from the guest as the receive thread takes each one
    // it reads; false when the guest is to be cut off (its party queue is full).
    bool receive(nlohmann::json message);
    // The oldest queued "party_..." message, or absent when none is waiting.
    std::optional<nlohmann::json> get_message();
    // Sends a state; a failed send marks the guest disconnected (also later,
    // when the guest does not take it within the write time-out).
    void send_state(const nlohmann::json& state);
    // The same for a state built with its keys in wire order; it is encoded
    // here, on the caller's thread, and keeps that order. A state too large
    // for the guest to take is left out (and said so). (A template, so that a
    // braced list still means the plain overload.)
    template <class Json>
        requires std::same_as<Json, nlohmann::ordered_json>
    void send_state(const Json& state) {
        send_ordered_state(state);
    }
    // Sends any other message; dropped silently while no guest is connected.
    // Neither waits for the network.
    void send_to_client(const nlohmann::json& message);

    // The guest's last "input" message (an empty map before the first).
    nlohmann::json get_client_input() const;
    // One-shot requests from the guest: true once per arrival, then false.
    bool get_pause_request();
    // Whether an "input" asked for a music box since the last call (its
    // "mb"), whatever inputs came after it.
    bool get_music_box_request();
    bool get_resume_request();
    bool get_disconnect_request();
    // The guest's standing trade offer (a sprite bundle), not cleared by reading.
    std::optional<nlohmann::json> get_client_trade_offer() const;
    void clear_client_trade_offer();

    // From the guest's last "sprites" message.
    nlohmann::json client_sprites() const;
    std::string client_name() const;
    // The guest has sent "ready" (never cleared).
    bool client_ready() const;

    bool running() const;
    bool connected() const;
    std::string status() const;
    // The relay room's code while one is open for this host ("" while none
    // is: no relay set, not reached yet, or refused), and what the relay said
    // when it could not be used.
    std::string relay_code() const;
    std::string relay_problem() const;
    // The guest came through the relay rather than straight to the port.
    bool via_relay() const;
    // A relay is set and its first room is still being asked for (neither a
    // code nor a problem yet).
    bool relay_opening() const;
    // The LAN address found at construction.
    const std::string& ip() const { return ip_; }
    // The public address when UPnP found one, else the LAN address: the
    // address whose join code players are shown.
    std::string display_ip() const;
    UPnPManager& upnp() { return upnp_; }
    const UPnPManager& upnp() const { return upnp_; }
    // The port listened on (the free port chosen when started with port 0).
    int port() const { return port_; }

    struct Core;

private:
    void send_ordered_state(const nlohmann::ordered_json& state);

    std::shared_ptr<Core> core_;
    std::string ip_;
    UPnPManager upnp_;
    int port_;
    bool started_ = false;
};
