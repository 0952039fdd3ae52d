/*
 * Keeps the table of rooms and moves frames between the two ends of each. Refusals come back as
 * text, with an empty string for success. A room enters through open or attach_remote, and leave,
 * close, close_idle and close_all all come down to end_room, which tells the ends and reports the
 * code. The count per address must rise and fall with the rooms opened here, so both places that
 * change it belong together.
 */
#include "relay_rooms.h"

#include <cmath>
#include <vector>

#include "relay_protocol.h"

RelayRooms::RelayRooms(const RelayLimits& limits, Log log) : limits_(limits), log_(std::move(log)) {}

// Looks only at this process's rooms; whether another process holds the code is for the bridge's
// claim to find out.
std::string RelayRooms::unused_code() const {
    // A clash is one in a billion per open room; a few tries are plenty.
    for (int i = 0; i < 8; ++i) {
        std::string code = random_room_code();
        if (code.empty()) return "";
        if (!rooms_.count(code)) return code;
    }
    return "";
}

std::string RelayRooms::open(const std::string& code, RelayEnd& host, const std::string& address, double now) {
    if (rooms_of(address) >= limits_.rooms_per_address) return "too many rooms from your address";
    if (static_cast<int>(rooms_.size()) >= limits_.max_rooms) return "relay full, try later";
    if (!valid_room_code(code) || rooms_.count(code)) return "room code in use, try again";
    // The host is answered before the room is stored, so a failed delivery leaves nothing to undo.
    if (!host.deliver(room_opened_frame(code), 1)) return "cannot answer";
    RelayRoom& room = rooms_[code];
    room.code = code;
    room.host = &host;
    room.host_address = address;
    room.opened_at = room.last_frame_at = now;
    ++rooms_per_address_[address];
    log_("room " + code + " opened by " + host.describe() + " (" + std::to_string(rooms_.size()) + " open)");
    return "";
}

std::string RelayRooms::join(const std::string& code, RelayEnd& guest, const std::string& address, double now) {
    auto it = rooms_.find(code);
    if (it == rooms_.end()) return "no such room";
    RelayRoom& room = it->second;
    // One guest per room, for the room's whole life.
    if (room.guest || !room.host) return "room is full";
    if (!guest.deliver(joined_frame(), 1)) return "cannot answer";
    room.guest = &guest;
    // Joining restarts the idle clock, so a host that waited long is not closed as idle right
    // after its guest came.
    room.last_frame_at = now;
    log_("room " + code + " joined by " + (address.empty() ? guest.describe() : address));
    if (!room.host->deliver(guest_joined_frame(), 1)) close(code, "slow reader: host");
    return "";
}

std::string RelayRooms::attach_remote(const std::string& code, RelayEnd& remote_host, RelayEnd& guest, double now) {
    if (static_cast<int>(rooms_.size()) >= limits_.max_rooms) return "relay full, try later";
    if (rooms_.count(code)) return "room code in use here";
    // host_address stays empty, so this room counts for no address and end_room leaves the counts
    // alone.
    RelayRoom& room = rooms_[code];
    room.code = code;
    room.host = &remote_host;
    room.guest = &guest;
    room.opened_at = room.last_frame_at = now;
    return "";
}

bool RelayRooms::forward(const std::string& code, RelaySide from, std::string_view frames, std::size_t count,
                         double now) {
    auto it = rooms_.find(code);
    if (it == rooms_.end()) return false;
    RelayRoom& room = it->second;
    RelayEnd* to = room.other(from);
    // A host still without a guest ends here: nothing is counted and the idle clock does not move.
    if (!to) return false;
    room.last_frame_at = now;
    if (from == RelaySide::host) {
        room.bytes_to_guest += frames.size();
        room.frames_to_guest += count;
    } else {
        room.bytes_to_host += frames.size();
        room.frames_to_host += count;
    }
    // Closing erases the entry, so room must not be used after this. The result is still true,
    // because there was another end.
    if (!to->deliver(frames, count)) {
        close(code, from == RelaySide::host ? "slow reader: guest" : "slow reader: host");
    }
    return true;
}

void RelayRooms::leave(const std::string& code, RelaySide side, const std::string& reason) {
    auto it = rooms_.find(code);
    if (it == rooms_.end()) return;
    // The end that left is passed as the one gone, so only the other gets finish.
    end_room(code, reason, it->second.end(side));
}

void RelayRooms::close(const std::string& code, const std::string& reason) { end_room(code, reason, nullptr); }

void RelayRooms::close_idle(double now) {
    // Codes are gathered first, because closing a room erases it from the map being walked.
    std::vector<std::string> idle;
    for (const auto& [code, room] : rooms_) {
        if (now - room.last_frame_at >= limits_.idle_seconds) idle.push_back(code);
    }
    for (const std::string& code : idle) close(code, "idle");
}

void RelayRooms::close_all(const std::string& reason) {
    std::vector<std::string> all;
    for (const auto& kv : rooms_) all.push_back(kv.first);
    for (const std::string& code : all) close(code, reason);
}

// Does not lower the count per address, so it suits only rooms from attach_remote, which were
// never counted. The closed callback still runs, so the bridge can let go of its side.
void RelayRooms::forget(const std::string& code) {
    if (rooms_.erase(code) && on_closed_) on_closed_(code);
}

const RelayRoom* RelayRooms::find(const std::string& code) const {
    auto it = rooms_.find(code);
    return it == rooms_.end() ? nullptr : &it->second;
}

int RelayRooms::rooms_of(const std::string& address) const {
    auto it = rooms_per_address_.find(address);
    return it == rooms_per_address_.end() ? 0 : it->second;
}

// A second call for the same code finds nothing and returns, so a room's ends are finished and its
// closing logged once.
void RelayRooms::end_room(const std::string& code, const std::string& reason, RelayEnd* gone) {
    auto it = rooms_.find(code);
    if (it == rooms_.end()) return;
    // Forgotten first: an end that finishes at once may come back with leave().
    const RelayRoom room = std::move(it->second);
    rooms_.erase(it);
    if (!room.host_address.empty()) {
        auto counted = rooms_per_address_.find(room.host_address);
        // The entry goes when its count reaches zero, so addresses without a room do not pile up
        // in the map.
        if (counted != rooms_per_address_.end() && --counted->second <= 0) rooms_per_address_.erase(counted);
    }
    log_("room " + code + " closed: " + reason + "; to host " + std::to_string(room.bytes_to_host) + " bytes in " +
         std::to_string(room.frames_to_host) + " frames, to guest " + std::to_string(room.bytes_to_guest) +
         " bytes in " + std::to_string(room.frames_to_guest) + " frames");
    for (RelayEnd* end : {room.host, room.guest}) {
        if (end && end != gone) end->finish(reason);
    }
    // Comes after both finish calls, since a far end still publishes the closing reason and the
    // callback makes the bridge leave the room's subjects.
    if (on_closed_) on_closed_(code);
}
