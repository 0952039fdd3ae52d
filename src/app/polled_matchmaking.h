// Online matchmaking without threads (the page): the same search as the
// desktop's background tasks, as a small state machine the frame loop steps
// once a frame. It never waits: the topic's requests and the peers' attempts
// are started and then looked at again on later frames. A page can reach
// others only through the relay, so it tries only hosts that announced a
// room, and as a host it announces its room with no join code.
#pragma once

#include <string>
#include <vector>

#include "online/matchmaking_topic.h"

// What the search works with: the topic and the two peers. The game's own
// (page_matchmaking.cpp) uses the real ones; tests use fakes.
class MatchmakingPort {
public:
    enum class Progress { running, succeeded, failed };
    virtual ~MatchmakingPort() = default;

    // The topic: a read of the last 45 seconds, and a publish.
    virtual void start_read() = 0;
    // Once succeeded, `hosts` holds the read's hosts (newest first).
    virtual Progress read_progress(std::vector<AnnouncedHost>& hosts) = 0;
    virtual void start_publish(const std::string& text) = 0;
    virtual Progress publish_progress() = 0;

    // A guest peer joining `room` on the relay; false when it cannot begin.
    virtual bool start_join(const std::string& room) = 0;
    virtual Progress join_progress() = 0;
    // Drops the guest peer of a failed attempt.
    virtual void drop_guest() = 0;

    // A host peer with its relay room; false when it cannot start.
    virtual bool start_host() = 0;
    virtual std::string host_room() = 0;  // "" while no room is open
    virtual bool host_running() = 0;
    virtual bool guest_arrived() = 0;
};

// Seconds between two announcements of a host (counted from the start of
// the last one; a publish still under way is never overlapped).
inline constexpr double POLLED_ANNOUNCE_EVERY_S = 10.0;

class PolledMatchmaking {
public:
    enum class Outcome {
        waiting,            // still searching or hosting
        joined,             // the guest peer joined a host
        guest_arrived,      // a guest joined this side's host peer
        topic_unreachable,  // the topic could not be read
        cannot_host,        // no host could be joined and the host peer did not start
        host_ended,         // the host peer stopped by itself
    };
    enum class Phase { reading, joining, hosting, ended };

    explicit PolledMatchmaking(std::string profile_name) : name_(std::move(profile_name)) {}

    // One frame's worth; `now_s` is a steady clock in seconds. Once an
    // outcome other than waiting is returned the search has ended and later
    // steps return waiting without touching the port.
    Outcome step(MatchmakingPort& port, double now_s);
    Phase phase() const { return phase_; }
    // The announcement last published (or being published), "" before.
    const std::string& announced() const { return announced_; }

private:
    Outcome end(Outcome o) {
        phase_ = Phase::ended;
        return o;
    }
    Outcome try_next_host(MatchmakingPort& port);
    Outcome host_step(MatchmakingPort& port, double now_s);

    const std::string name_;
    Phase phase_ = Phase::reading;
    bool read_started_ = false;
    std::vector<AnnouncedHost> candidates_;
    size_t next_ = 0;
    bool publishing_ = false;
    double last_publish_s_ = 0;
    std::string announced_;
};
