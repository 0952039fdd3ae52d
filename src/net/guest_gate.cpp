/*
 * Holds accepted connections until one of them delivers a complete first frame that opens as a
 * guest. add() queues connections in arrival order, step() waits on the listener and the queued
 * sockets together, and read_available() gathers each frame piecemeal over as many step() calls as
 * it takes. Destroying a Candidate shuts its socket down, so the winner's pointer is emptied
 * before its entry goes. No lock guards the list, so calls on one gate must not overlap.
 */
#include "net/guest_gate.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "net/framing.h"
#include "net/message_fields.h"
#include "platform/socket_layer.h"

using nlohmann::json;

bool is_guest_opening(const std::string& type) { return type == "party_join" || type == "sprites"; }

// One connection and as much of its first frame as has arrived.
struct GuestGate::Candidate {
    std::shared_ptr<TcpSocket> socket;
    std::string address;  // the peer's address (no port)
    Clock::time_point arrived;
    Clock::time_point deadline;
    std::array<char, 4> prefix{};
    std::size_t prefix_have = 0;
    std::string body;  // sized once the prefix is complete
    std::size_t body_have = 0;

    // Prefix bytes count too, so a single byte is enough to protect a connection from being pushed
    // out.
    std::size_t received() const { return prefix_have + body_have; }
    // Eviction, failure, time-out and close_all() just destroy the entry and rely on this; the
    // pointer is null only after a handover.
    ~Candidate() {
        if (socket) socket->shutdown();
    }
};

// A limit of 0 becomes 1: with 0, add() would find nobody to drop in an empty room and refuse
// every connection.
GuestGate::GuestGate(double first_message_timeout, std::size_t max_candidates, std::size_t max_per_address)
    : first_message_timeout_(first_message_timeout),
      max_candidates_(std::max<std::size_t>(max_candidates, 1)),
      max_per_address_(std::max<std::size_t>(max_per_address, 1)) {}

GuestGate::~GuestGate() { close_all(); }

template <class InGroup>
bool GuestGate::drop_oldest_silent(InGroup in_group) {
    // The list is in arrival order, so the first match is the oldest. erase() invalidates the
    // iterator, hence the immediate return.
    for (auto it = candidates_.begin(); it != candidates_.end(); ++it) {
        if (in_group(**it) && (*it)->received() == 0) {
            candidates_.erase(it);
            return true;
        }
    }
    return false;
}

void GuestGate::add(std::shared_ptr<TcpSocket> socket) {
    if (!socket) return;
    const std::string address = socket->peer_ip();
    const auto same_address = [&](const Candidate& c) { return c.address == address; };
    const auto anyone = [](const Candidate&) { return true; };
    // The address share is checked before the whole room, so one eviction can satisfy both: with
    // 16 waiting, 2 of them from this address and one of those silent, that one goes and the
    // second check sees 15.
    const std::size_t from_address =
        static_cast<std::size_t>(std::count_if(candidates_.begin(), candidates_.end(),
                                               [&](const auto& c) { return same_address(*c); }));
    // A newcomer has sent nothing yet either: where nobody silent can make
    // room for it, it is the one that goes.
    if ((from_address >= max_per_address_ && !drop_oldest_silent(same_address)) ||
        (candidates_.size() >= max_candidates_ && !drop_oldest_silent(anyone))) {
        socket->shutdown();
        return;
    }
    auto c = std::make_unique<Candidate>();
    c->socket = std::move(socket);
    c->address = address;
    c->arrived = Clock::now();
    // Set once; bytes that arrive later do not extend it.
    c->deadline = c->arrived + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(first_message_timeout_));
    candidates_.push_back(std::move(c));
}

void GuestGate::close_all() { candidates_.clear(); }

// True means either "still incomplete" or "just chosen"; step() tells them apart by looking at
// chosen.
bool GuestGate::read_available(Candidate& c, std::optional<Guest>& chosen) {
    // Only the bytes of the first frame are read: whatever the guest sent
    // after it stays in the socket for the receive thread.
    for (;;) {
        char* dst;
        std::size_t want;
        if (c.prefix_have < c.prefix.size()) {
            dst = c.prefix.data() + c.prefix_have;
            want = c.prefix.size() - c.prefix_have;
        } else {
            dst = c.body.data() + c.body_have;
            want = c.body.size() - c.body_have;
        }
        std::size_t got = 0;
        switch (c.socket->read_now(dst, want, got)) {
            case TcpSocket::ReadStatus::timeout:
                return true;  // nothing more for now
            case TcpSocket::ReadStatus::closed:
            case TcpSocket::ReadStatus::error:
                return false;
            case TcpSocket::ReadStatus::data:
                break;
        }
        // prefix_have is not yet updated here, so this repeats the test made before the read and
        // tells which buffer got the bytes.
        if (c.prefix_have < c.prefix.size()) {
            c.prefix_have += got;
            if (c.prefix_have < c.prefix.size()) continue;
            const auto* p = reinterpret_cast<const unsigned char*>(c.prefix.data());
            // Most significant byte first: 00 00 01 2C gives 256 + 44 = 300. Going through
            // unsigned char keeps bytes above 127 from being sign-extended.
            const std::uint32_t n = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                    (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
            // Text protocols (a web scanner's "GET ") read as huge lengths.
            if (n == 0 || n > MAX_MESSAGE_BYTES) return false;
            // Sized in full because the reads write straight into it. n is at least 1, so the next
            // pass never asks for 0 bytes.
            c.body.assign(n, '\0');
            continue;
        }
        c.body_have += got;
        if (c.body_have < c.body.size()) continue;
        RecvResult r = decode_body(c.body);
        if (!r.is_message()) return false;
        auto type = message_type(r.message);
        if (!type || !is_guest_opening(*type)) return false;
        chosen = Guest{c.socket, *type, std::move(r.message)};
        return true;
    }
}

std::optional<GuestGate::Guest> GuestGate::step(const TcpSocket& listener, double seconds, bool& listener_ready) {
    listener_ready = false;
    auto now = Clock::now();
    double wait = seconds;
    // The nearest deadline shortens the wait; one already past makes it negative, which is raised
    // to 0 below.
    for (const auto& c : candidates_) wait = std::min(wait, std::chrono::duration<double>(c->deadline - now).count());
    std::vector<const TcpSocket*> sockets{&listener};
    // The listener sits at index 0, so candidate i is at i + 1; the list must not change until the
    // loop below has used ready.
    for (const auto& c : candidates_) sockets.push_back(c->socket.get());
    std::vector<bool> ready = TcpSocket::wait_readable(sockets, std::max(wait, 0.0));
    listener_ready = ready[0];

    std::optional<Guest> chosen;
    // Read again after the wait, or the time spent waiting would not count against anyone.
    now = Clock::now();
    // Whether a connection's first frame is coming too slowly to be a guest's.
    const auto too_slow = [&](const Candidate& c) {
        // With 3 s gone since arrival, late is 1 and fewer than 16384 bytes is too slow. With
        // nothing received, any late above 0 is.
        const double late = std::chrono::duration<double>(now - c.arrived).count() - GUEST_FIRST_FRAME_GRACE_S;
        return late > 0 && static_cast<double>(c.received()) < late * GUEST_FIRST_FRAME_BYTES_PER_S;
    };
    std::vector<std::unique_ptr<Candidate>> kept;
    kept.reserve(candidates_.size());
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        auto& c = candidates_[i];
        bool keep = true;
        // Once a guest is chosen the others are not read any more, though their time limits still
        // apply in this pass.
        if (!chosen && ready[i + 1]) keep = read_available(*c, chosen);
        // Tested before the deadline, so a frame completed in this very pass wins even if its time
        // has just run out.
        if (chosen && chosen->socket == c->socket) {
            c->socket.reset();  // handed over, not closed
            keep = false;
        } else if (keep && (now >= c->deadline || too_slow(*c))) {
            keep = false;  // silent, or too slow to finish its first frame
        }
        if (keep) kept.push_back(std::move(c));
    }
    // Entries not moved into kept are destroyed here, which closes them; the rest keep their
    // arrival order.
    candidates_ = std::move(kept);
    return chosen;
}
