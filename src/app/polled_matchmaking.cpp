/*
 * Searches for an opponent one frame at a time: it reads the announced hosts, tries their rooms in
 * turn and hosts when none can be joined. The phase only moves forward, and each final outcome
 * passes through end, after which the port is left alone. The caller must keep stepping, because
 * requests are started once and then polled.
 */
#include "app/polled_matchmaking.h"

PolledMatchmaking::Outcome PolledMatchmaking::step(MatchmakingPort& port, double now_s) {
    using Progress = MatchmakingPort::Progress;
    switch (phase_) {
        case Phase::reading: {
            if (!read_started_) {
                read_started_ = true;
                port.start_read();
            }
            std::vector<AnnouncedHost> hosts;
            const Progress p = port.read_progress(hosts);
            if (p == Progress::running) return Outcome::waiting;
            if (p == Progress::failed) return end(Outcome::topic_unreachable);
            // Only a room can be reached from here; each host once.
            for (AnnouncedHost& h : distinct_hosts(hosts)) {
                if (!h.room.empty()) candidates_.push_back(std::move(h));
            }
            phase_ = Phase::joining;
            return try_next_host(port);
        }
        case Phase::joining: {
            const Progress p = port.join_progress();
            if (p == Progress::running) return Outcome::waiting;
            if (p == Progress::succeeded) return end(Outcome::joined);
            port.drop_guest();
            return try_next_host(port);
        }
        case Phase::hosting:
            return host_step(port, now_s);
        case Phase::ended:
            break;
    }
    return Outcome::waiting;
}

PolledMatchmaking::Outcome PolledMatchmaking::try_next_host(MatchmakingPort& port) {
    while (next_ < candidates_.size()) {
        // next_ advances before the result is known, so each candidate gets one attempt; if the
        // first cannot begin, the second is started within the same call.
        if (port.start_join(candidates_[next_++].room)) return Outcome::waiting;
        port.drop_guest();
    }
    // Nobody could be joined: this side hosts.
    if (!port.start_host()) return end(Outcome::cannot_host);
    phase_ = Phase::hosting;
    return Outcome::waiting;
}

PolledMatchmaking::Outcome PolledMatchmaking::host_step(MatchmakingPort& port, double now_s) {
    // Checked before host_running, so a guest who has arrived counts even when the host has
    // stopped by the same frame.
    if (port.guest_arrived()) return end(Outcome::guest_arrived);
    if (!port.host_running()) return end(Outcome::host_ended);
    // A failed publish ends the wait just as a successful one does. The unchanged text is then
    // retried on the normal interval: started at 100 s, it goes out again from 110 s.
    if (publishing_ && port.publish_progress() != MatchmakingPort::Progress::running) publishing_ = false;
    if (publishing_) return Outcome::waiting;
    // Announced once the room is open, again every ten seconds, and at once
    // when the relay gave a new room (the old one is gone).
    const std::string room = port.host_room();
    if (room.empty()) return Outcome::waiting;
    const std::string text = announcement_text(name_, "", room);
    if (text != announced_ || now_s - last_publish_s_ >= POLLED_ANNOUNCE_EVERY_S) {
        announced_ = text;
        last_publish_s_ = now_s;
        publishing_ = true;
        port.start_publish(text);
    }
    return Outcome::waiting;
}
