// The host's door while no guest has spoken: the connections that have not
// yet sent a first message, judged side by side. The first to send a guest's
// opening message becomes the guest; a connection that stays silent past its
// time, sends its first frame too slowly, sends garbage or opens with any
// other message is closed. An open port on the internet draws scanners, and
// none of them may hold the guest's place: when the room is full, a newcomer
// pushes out a connection that has sent nothing, never one that is sending.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TcpSocket;

// Connections judged at once, in all and from one address.
constexpr std::size_t MAX_GUEST_CANDIDATES = 16;
constexpr std::size_t MAX_GUEST_CANDIDATES_PER_ADDRESS = 2;
// A first frame must keep coming: after this long from the connection's
// arrival, at least GUEST_FIRST_FRAME_BYTES_PER_S for every further second.
constexpr double GUEST_FIRST_FRAME_GRACE_S = 2.0;
constexpr double GUEST_FIRST_FRAME_BYTES_PER_S = 16 * 1024;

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

    // Each connection gets `first_message_timeout` seconds from its arrival
    // for its whole first frame.
    explicit GuestGate(double first_message_timeout, std::size_t max_candidates = MAX_GUEST_CANDIDATES,
                       std::size_t max_per_address = MAX_GUEST_CANDIDATES_PER_ADDRESS);
    // Closes every connection still waiting.
    ~GuestGate();
    GuestGate(const GuestGate&) = delete;
    GuestGate& operator=(const GuestGate&) = delete;

    // Starts judging a new connection. When the room, or its address's share
    // of it, is full, the oldest connection there that has sent nothing is
    // closed for it; when every one there is sending, the newcomer is closed.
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
    // Closes the oldest silent connection among those `in_group` says belong
    // to the group; false when every one of them has sent something.
    template <class InGroup>
    bool drop_oldest_silent(InGroup in_group);

    double first_message_timeout_;
    std::size_t max_candidates_;
    std::size_t max_per_address_;
    std::vector<std::unique_ptr<Candidate>> candidates_;  // oldest first
};
