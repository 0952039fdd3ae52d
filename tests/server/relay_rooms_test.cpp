// The room logic on its own, with ends that record what reaches them: who is
// told what, where frames go, and when and why a room closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay_protocol.h"
#include "relay_rooms.h"

namespace {

// Stands in for a connection. It copies the bytes it is handed, so a test can compare them after
// the caller's view is gone.
struct RecordingEnd : RelayEnd {
    explicit RecordingEnd(std::string n) : name(std::move(n)) {}
    bool deliver(std::string_view frames, std::size_t count) override {
        // A refused delivery leaves no trace in received or frames_received.
        if (full) return false;
        received += frames;
        // Takes the caller's word for the number of frames; the bytes are not parsed to check it.
        frames_received += count;
        return true;
    }
    void finish(const std::string& r) override {
        ++finished;
        reason = r;
    }
    std::string describe() const override { return name; }

    std::string name;
    std::string received;
    std::size_t frames_received = 0;
    // A counter rather than a flag, so that a second finish would show.
    int finished = 0;
    std::string reason;
    bool full = false;  // a reader too slow to take more
};

// Gives each test a fresh set of rooms whose log lines and closed codes land in two vectors. Times
// are passed in as plain numbers, so no test has to wait.
class RelayRoomsTest : public ::testing::Test {
protected:
    RelayRoomsTest() : rooms(limits(), [this](const std::string& line) { log.push_back(line); }) {
        rooms.set_on_closed([this](const std::string& code) { closed.push_back(code); });
    }
    static RelayLimits limits() {
        RelayLimits l;
        // Small enough to reach with a handful of ends: two rooms for one address, three in total,
        // closed after 60 seconds without traffic.
        l.rooms_per_address = 2;
        l.max_rooms = 3;
        l.idle_seconds = 60;
        return l;
    }
    std::string open(RecordingEnd& host, const std::string& address = "10.0.0.1", double now = 0) {
        const std::string code = rooms.unused_code();
        // RelayRooms::open answers with an error text that is empty on success. This helper turns
        // that round: the code on success, an empty string on refusal.
        return rooms.open(code, host, address, now).empty() ? code : "";
    }
    std::string all_log() const {
        std::string s;
        for (const auto& l : log) s += l + "\n";
        return s;
    }

    // The callbacks given to rooms write to log and closed. Members are built in this order and
    // destroyed in reverse, so both vectors exist for as long as rooms does; keep rooms last.
    std::vector<std::string> log;
    std::vector<std::string> closed;
    RelayRooms rooms;
};

TEST_F(RelayRoomsTest, HostAndGuestAreToldAndFramesGoAcross) {
    RecordingEnd host("host-ip"), guest("guest-ip");
    const std::string code = open(host);
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(host.received, room_opened_frame(code));
    // Emptied after each stage so the next comparison sees new bytes alone. The frame counter is
    // not reset, which is why it reads 3 further down.
    host.received.clear();

    EXPECT_EQ(rooms.join(code, guest, "guest-ip", 1), "");
    EXPECT_EQ(guest.received, joined_frame());
    EXPECT_EQ(host.received, guest_joined_frame());
    host.received.clear();
    guest.received.clear();

    // Two frames handed over in one call: the bytes must arrive unsplit and unchanged, and the
    // count of 2 goes along with them.
    const std::string two = relay_frame(R"({"type":"state"})") + relay_frame(R"({"type":"state"})");
    EXPECT_TRUE(rooms.forward(code, RelaySide::host, two, 2, 2));
    EXPECT_TRUE(rooms.forward(code, RelaySide::guest, relay_frame(R"({"type":"input"})"), 1, 2));
    EXPECT_EQ(guest.received, two);
    EXPECT_EQ(guest.frames_received, 3u);  // "joined" and the two
    EXPECT_EQ(host.received, relay_frame(R"({"type":"input"})"));

    // The side that leaves is not finished; the other side is, with the leaver's reason.
    rooms.leave(code, RelaySide::guest, "guest left");
    EXPECT_EQ(host.finished, 1);
    EXPECT_EQ(host.reason, "guest left");
    EXPECT_EQ(guest.finished, 0);  // gone already: never touched again
    EXPECT_EQ(rooms.find(code), nullptr);
    EXPECT_EQ(closed, std::vector<std::string>{code});
    const std::string l = all_log();
    EXPECT_NE(l.find("room " + code + " opened by host-ip"), std::string::npos) << l;
    EXPECT_NE(l.find("room " + code + " joined by guest-ip"), std::string::npos) << l;
    // Each body is 16 bytes and its prefix 4, so one input frame makes 20 bytes and two state
    // frames 40. The guest received three frames, but the relay's own "joined" frame is not in the
    // totals.
    EXPECT_NE(l.find("room " + code + " closed: guest left; to host 20 bytes in 1 frames, to guest 40 bytes in 2 frames"),
              std::string::npos)
        << l;
    EXPECT_EQ(l.find("state"), std::string::npos) << "no contents in the log";
}

TEST_F(RelayRoomsTest, OneGuestPerRoomAndOnlyKnownRooms) {
    RecordingEnd host("h"), guest("g"), second("g2");
    const std::string code = open(host);
    EXPECT_EQ(rooms.join("ZZZZZZ", guest, "g", 0), "no such room");
    EXPECT_EQ(rooms.join(code, guest, "g", 0), "");
    // The refusal is just the returned text. The rooms neither write to the second guest nor
    // finish it; that is left to the caller.
    EXPECT_EQ(rooms.join(code, second, "g2", 0), "room is full");
    EXPECT_TRUE(second.received.empty());
    EXPECT_EQ(second.finished, 0);
    // The first guest is unaffected.
    EXPECT_TRUE(rooms.forward(code, RelaySide::host, relay_frame("{}"), 1, 0));
    EXPECT_EQ(guest.received, joined_frame() + relay_frame("{}"));
}

TEST_F(RelayRoomsTest, AHostAloneHasNowhereToSend) {
    RecordingEnd host("h");
    const std::string code = open(host);
    // False covers both a room with no other side yet and a code that is not open.
    EXPECT_FALSE(rooms.forward(code, RelaySide::host, relay_frame("{}"), 1, 0));
    EXPECT_FALSE(rooms.forward("ZZZZZZ", RelaySide::host, relay_frame("{}"), 1, 0));
}

TEST_F(RelayRoomsTest, RoomsPerAddressAndInAll) {
    RecordingEnd a("a"), b("b"), c("c"), d("d"), e("e");
    const std::string first = open(a, "10.0.0.1");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(open(b, "10.0.0.1").empty());
    const std::string code = rooms.unused_code();
    // Two of three places are taken here, so the limit for one address is what refuses this room.
    EXPECT_EQ(rooms.open(code, c, "10.0.0.1", 0), "too many rooms from your address");
    EXPECT_TRUE(c.received.empty());
    ASSERT_FALSE(open(d, "10.0.0.2").empty());
    EXPECT_EQ(rooms.open(rooms.unused_code(), e, "10.0.0.3", 0), "relay full, try later");
    // A closed room frees its place.
    rooms.close(first, "test");
    EXPECT_EQ(rooms.rooms_of("10.0.0.1"), 1);
    // The code from the refused attempt still works, so a failed open does not use it up.
    EXPECT_EQ(rooms.open(code, c, "10.0.0.1", 0), "");
    // A code already open here is not handed out twice.
    rooms.leave(rooms.unused_code(), RelaySide::host, "nobody");  // an unknown code changes nothing
    EXPECT_EQ(rooms.size(), 3u);
    // Empties the table first: with one room open and a new address below, neither limit applies
    // and the code itself must be the cause of the refusal.
    rooms.close_all("test");
    EXPECT_EQ(rooms.open(code, e, "10.0.0.4", 0), "");
    RecordingEnd f("f");
    EXPECT_EQ(rooms.open(code, f, "10.0.0.5", 0), "room code in use, try again");
}

TEST_F(RelayRoomsTest, IdleRoomsCloseAndFramesKeepThemOpen) {
    RecordingEnd h1("h1"), h2("h2"), guest("g");
    const std::string quiet = open(h1, "10.0.0.1", 0);
    const std::string busy = open(h2, "10.0.0.2", 0);
    ASSERT_EQ(rooms.join(busy, guest, "g", 0), "");
    // Both rooms were last active at 0. At 59 they stay; at 60 the quiet one goes, so the limit
    // itself already counts as idle.
    rooms.close_idle(59);
    EXPECT_EQ(rooms.size(), 2u);
    EXPECT_TRUE(rooms.forward(busy, RelaySide::guest, relay_frame("{}"), 1, 50));
    rooms.close_idle(60);
    EXPECT_EQ(rooms.find(quiet), nullptr);
    EXPECT_EQ(h1.reason, "idle");
    ASSERT_NE(rooms.find(busy), nullptr);
    // The frame at 50 restarted the busy room's clock: 10 seconds idle at 60, exactly 60 at 110.
    // Both of its ends are then finished.
    rooms.close_idle(110);
    EXPECT_EQ(rooms.find(busy), nullptr);
    EXPECT_EQ(h2.finished, 1);
    EXPECT_EQ(guest.finished, 1);
}

TEST_F(RelayRoomsTest, AReaderThatCannotTakeMoreClosesTheRoom) {
    RecordingEnd host("h"), guest("g");
    const std::string code = open(host);
    ASSERT_EQ(rooms.join(code, guest, "g", 0), "");
    // Set after the join, so that the "joined" frame still gets through and the first forwarded
    // frame is the one refused.
    guest.full = true;
    // Still true, although the guest took nothing: the sender learns of the closing through
    // finish, not through this result.
    EXPECT_TRUE(rooms.forward(code, RelaySide::host, relay_frame("{}"), 1, 1));
    EXPECT_EQ(rooms.find(code), nullptr);
    EXPECT_EQ(host.reason, "slow reader: guest");
    EXPECT_EQ(guest.reason, "slow reader: guest");
}

TEST_F(RelayRoomsTest, AnEndThatFinishesAtOnceMayLeaveAgain) {
    // A connection with nothing left to write closes as soon as it is
    // finished and reports its leaving: the room must already be gone.
    struct LeavingEnd : RecordingEnd {
        LeavingEnd(RelayRooms& r, std::string c) : RecordingEnd("leaving"), rooms(r), code(std::move(c)) {}
        void finish(const std::string& r) override {
            // Records first, then calls back into rooms while the outer leave is still running.
            RecordingEnd::finish(r);
            rooms.leave(code, RelaySide::guest, "guest left");
        }
        RelayRooms& rooms;
        std::string code;
    };
    RecordingEnd host("h");
    const std::string code = open(host);
    // Built after the room is open because it needs the code to leave by.
    LeavingEnd guest(rooms, code);
    ASSERT_EQ(rooms.join(code, guest, "g", 0), "");
    rooms.leave(code, RelaySide::host, "host left");
    // The inner leave must find no room. If it found one, the host would be finished too or the
    // code reported closed twice.
    EXPECT_EQ(guest.finished, 1);
    EXPECT_EQ(host.finished, 0);
    EXPECT_EQ(closed.size(), 1u);
}

TEST_F(RelayRoomsTest, ARoomJoinedThroughAnotherRelay) {
    RecordingEnd remote_host("another relay"), guest("g");
    // Attaches both ends in one step, with the remote end in the host's place, so no open or join
    // comes first.
    EXPECT_EQ(rooms.attach_remote("K7M2QX", remote_host, guest, 0), "");
    EXPECT_TRUE(guest.received.empty());  // the host's process tells the guest
    // No address is charged for this room, not even the empty one.
    EXPECT_EQ(rooms.rooms_of(""), 0);
    EXPECT_TRUE(rooms.forward("K7M2QX", RelaySide::guest, relay_frame("{}"), 1, 0));
    EXPECT_EQ(remote_host.received, relay_frame("{}"));
    // Unlike leave and close, this drops the room without finishing the guest, yet the closed
    // callback still runs.
    rooms.forget("K7M2QX");
    EXPECT_EQ(rooms.find("K7M2QX"), nullptr);
    EXPECT_EQ(guest.finished, 0);
    EXPECT_EQ(closed, std::vector<std::string>{"K7M2QX"});
}

}  // namespace
