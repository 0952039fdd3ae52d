// The rooms of one relay process, by code: opening, joining, passing frames
// from one end to the other, and closing (an end left, the room idled, a
// reader was too slow), with one log line for each of those. Used from the
// relay's one loop thread only; the ends stay valid while their room holds
// them (a room lets go of both before it is forgotten).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "relay_end.h"
#include "relay_limits.h"
#include "relay_room.h"

class RelayRooms {
public:
    using Log = std::function<void(const std::string& line)>;
    using Closed = std::function<void(const std::string& code)>;

    RelayRooms(const RelayLimits& limits, Log log);
    // Called with a room's code once it is closed and forgotten.
    void set_on_closed(Closed closed) { on_closed_ = std::move(closed); }

    // A random code that no room here holds; "" when the random source failed.
    std::string unused_code() const;
    // Opens room `code` for `host`, a player at `address` (its limiter key),
    // and tells the host the code. "" when opened, else the refusal.
    std::string open(const std::string& code, RelayEnd& host, const std::string& address, double now);
    // `guest` joins the waiting room `code`: the guest is told it joined and
    // the host that a guest came. "" when joined, else the refusal.
    std::string join(const std::string& code, RelayEnd& guest, const std::string& address, double now);
    // A room that another relay process holds, joined through NATS by
    // `guest` here: `remote_host` stands for the host's side. Nothing is told
    // to either end (the host's process does that).
    std::string attach_remote(const std::string& code, RelayEnd& remote_host, RelayEnd& guest, double now);

    // Passes whole frames from `from`'s end to the other end. When that end
    // cannot take them the room closes. False when there is no other end.
    bool forward(const std::string& code, RelaySide from, std::string_view frames, std::size_t count, double now);
    // `side`'s end has gone: the other end finishes and the room closes.
    void leave(const std::string& code, RelaySide side, const std::string& reason);
    // Closes the room; both ends finish.
    void close(const std::string& code, const std::string& reason);
    // Closes every room that has carried no frame for the idle time.
    void close_idle(double now);
    void close_all(const std::string& reason);
    // Drops a room that never got going (a join through NATS that the host's
    // process refused): no end is told anything and nothing is logged.
    void forget(const std::string& code);

    // The room, or null.
    const RelayRoom* find(const std::string& code) const;
    std::size_t size() const { return rooms_.size(); }
    // Rooms the address holds open as host.
    int rooms_of(const std::string& address) const;

private:
    // Forgets the room, finishes the ends other than `gone`, logs, reports.
    void end_room(const std::string& code, const std::string& reason, RelayEnd* gone);

    const RelayLimits limits_;
    Log log_;
    Closed on_closed_;
    std::unordered_map<std::string, RelayRoom> rooms_;
    std::unordered_map<std::string, int> rooms_per_address_;
};
