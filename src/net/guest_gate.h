// The host's door while no guest has spoken: the connections that have not
// yet sent a first message, judged side by side. The first to send a guest's
// opening message becomes the guest; a connection that stays silent past its
// time, sends garbage or opens with any other message is closed. An open port
// on the internet draws scanners, and none of them may hold the guest's place.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TcpSocket;

// Connections judged at once; a newer one pushes out the oldest.
constexpr std::size_t MAX_GUEST_CANDIDATES = 16;

// Whether a guest may open a connection with this message type: "party_join"
// after a direct join, "sprites" after a matchmaking connection.
bool is_guest_opening(const std::string& type);

class GuestGate {
public:
    using Clock = std::chrono::steady_clock;

    // The connection that spoke first, with its opening message.
    struct Guest {
        std::shared_ptr<TcpSocket> socket;
        std::string type;
        nlohmann::json first_message;
    };

    // Each connection gets `first_message_timeout` seconds from its arrival.
    explicit GuestGate(double first_message_timeout, std::size_t max_candidates = MAX_GUEST_CANDIDATES);
    // Closes every connection still waiting.
    ~GuestGate();
    GuestGate(const GuestGate&) = delete;
    GuestGate& operator=(const GuestGate&) = delete;

    // Starts judging a new connection (closing the oldest when full).
    void add(std::shared_ptr<TcpSocket> socket);
    // Waits up to `seconds` (less when a connection's time runs out sooner)
    // for the listener or any waiting connection, reads whatever arrived
    // without blocking, and closes the connections that failed or ran out of
    // time. Sets `listener_ready` when a connection waits to be accepted.
    // Returns the first connection that sent a guest's opening message; the
    // others are left waiting (the caller drops them with close_all()).
    std::optional<Guest> step(const TcpSocket& listener, double seconds, bool& listener_ready);
    // Closes every connection still waiting.
    void close_all();
    std::size_t waiting() const { return candidates_.size(); }

private:
    struct Candidate;
    // Reads what is there; true while the connection is still worth waiting for.
    bool read_available(Candidate& c, std::optional<Guest>& chosen);

    double first_message_timeout_;
    std::size_t max_candidates_;
    std::vector<std::unique_ptr<Candidate>> candidates_;  // oldest first
};
