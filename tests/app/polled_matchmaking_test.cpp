// The page's matchmaking search as a state machine over a scripted topic and
// scripted peers: which hosts it tries, when it hosts, what it announces and
// when, and how each way ends.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/polled_matchmaking.h"

namespace {

using Progress = MatchmakingPort::Progress;
using Outcome = PolledMatchmaking::Outcome;

// Every call is noted; each answer is what the test set last.
class ScriptedPort : public MatchmakingPort {
public:
    std::vector<std::string> calls;
    Progress read = Progress::running;
    std::vector<AnnouncedHost> hosts;
    Progress publish = Progress::running;
    std::vector<std::string> published;
    // Per room: whether the join begins, and how it goes.
    std::deque<bool> join_begins;
    Progress join = Progress::running;
    std::vector<std::string> joined_rooms;
    bool host_starts = true;
    std::string room;
    bool running = true;
    bool arrived = false;

    void start_read() override { calls.push_back("read"); }
    Progress read_progress(std::vector<AnnouncedHost>& out) override {
        if (read == Progress::succeeded) out = hosts;
        return read;
    }
    void start_publish(const std::string& text) override {
        calls.push_back("publish " + text);
        published.push_back(text);
    }
    Progress publish_progress() override { return publish; }
    bool start_join(const std::string& r) override {
        calls.push_back("join " + r);
        joined_rooms.push_back(r);
        if (join_begins.empty()) return true;
        const bool b = join_begins.front();
        join_begins.pop_front();
        return b;
    }
    Progress join_progress() override { return join; }
    void drop_guest() override { calls.push_back("drop guest"); }
    bool start_host() override {
        calls.push_back("host");
        return host_starts;
    }
    std::string host_room() override { return room; }
    bool host_running() override { return running; }
    bool guest_arrived() override { return arrived; }
};

AnnouncedHost host(std::string name, std::string code, long long time, std::string room) {
    return AnnouncedHost{std::move(name), std::move(code), time, std::move(room)};
}

}  // namespace

TEST(PolledMatchmaking, ReadsOnceThenTriesOnlyRoomsEachOnceNewestFirst) {
    ScriptedPort port;
    PolledMatchmaking search("Webby");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(search.step(port, i), Outcome::waiting);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"read"})) << "one read, however many frames it takes";
    EXPECT_EQ(search.phase(), PolledMatchmaking::Phase::reading);

    // As the topic read sorts them: newest first. A host without a room
    // cannot be reached from the page; a host announced twice is tried once.
    port.hosts = {host("Desk", "2RVXTT", 50, "ABCDEF"), host("Direct", "2RVXTU", 40, ""),
                  host("Desk again", "2RVXTT", 30, "ABCDEF"), host("Page", "", 20, "GHJKLM"),
                  host("Page again", "", 10, "GHJKLM")};
    port.read = Progress::succeeded;
    port.join_begins = {false, true};  // the first attempt cannot even begin
    EXPECT_EQ(search.step(port, 3), Outcome::waiting);
    EXPECT_EQ(search.phase(), PolledMatchmaking::Phase::joining);
    EXPECT_EQ(port.joined_rooms, (std::vector<std::string>{"ABCDEF", "GHJKLM"}));
    EXPECT_EQ(search.step(port, 4), Outcome::waiting) << "the attempt runs";
    port.join = Progress::succeeded;
    EXPECT_EQ(search.step(port, 5), Outcome::joined);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"read", "join ABCDEF", "drop guest", "join GHJKLM"}));
    // Ended: later steps touch nothing.
    EXPECT_EQ(search.step(port, 6), Outcome::waiting);
    EXPECT_EQ(search.phase(), PolledMatchmaking::Phase::ended);
    EXPECT_EQ(port.calls.size(), 4u);
}

TEST(PolledMatchmaking, HostsWhenNoRoomCanBeJoinedAndAnnouncesItsRoomOnly) {
    ScriptedPort port;
    PolledMatchmaking search("Webby");
    port.read = Progress::succeeded;
    port.hosts = {host("Gone", "2RVXTT", 50, "ABCDEF")};
    search.step(port, 0);
    port.join = Progress::failed;
    EXPECT_EQ(search.step(port, 1), Outcome::waiting);
    EXPECT_EQ(search.phase(), PolledMatchmaking::Phase::hosting);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"read", "join ABCDEF", "drop guest", "host"}));

    // Nothing is announced before the relay gave a room.
    for (double t = 1; t < 4; t += 0.5) search.step(port, t);
    EXPECT_TRUE(port.published.empty());
    port.room = "PQRSTU";
    search.step(port, 4);
    ASSERT_EQ(port.published, (std::vector<std::string>{"Webby::pvp:PQRSTU"}));
    // What a searcher reads back of it: a host with no join code and its room.
    EXPECT_EQ(parse_announced_hosts(R"({"message":"Webby::pvp:PQRSTU","time":7})"),
              (std::vector<AnnouncedHost>{host("Webby", "", 7, "PQRSTU")}));
}

TEST(PolledMatchmaking, AnnouncesEveryTenSecondsWithoutOverlapAndAtOnceForANewRoom) {
    ScriptedPort port;
    PolledMatchmaking search("Webby");
    port.read = Progress::succeeded;  // an empty topic: host at once
    port.room = "PQRSTU";
    search.step(port, 0);
    ASSERT_EQ(search.phase(), PolledMatchmaking::Phase::hosting);
    search.step(port, 0);
    ASSERT_EQ(port.published.size(), 1u);
    // A publish still under way is never overlapped, even when it is due.
    for (double t = 1; t <= 12; t += 1) search.step(port, t);
    EXPECT_EQ(port.published.size(), 1u);
    port.publish = Progress::failed;  // a failed one is tried again when due
    search.step(port, 12.5);
    EXPECT_EQ(port.published.size(), 2u) << "12.5 s after the first";
    for (double t = 13; t < 22.5; t += 0.5) search.step(port, t);
    EXPECT_EQ(port.published.size(), 2u);
    search.step(port, 22.5);
    EXPECT_EQ(port.published.size(), 3u);
    // The relay gave a new room (the old one is gone): announced at once.
    port.room = "VWXYZ2";
    search.step(port, 23);
    ASSERT_EQ(port.published.size(), 4u);
    EXPECT_EQ(port.published.back(), "Webby::pvp:VWXYZ2");
    EXPECT_EQ(search.announced(), "Webby::pvp:VWXYZ2");
    // While the room is gone no announcement goes out.
    port.room = "";
    for (double t = 24; t < 60; t += 1) search.step(port, t);
    EXPECT_EQ(port.published.size(), 4u);
}

TEST(PolledMatchmaking, EachWayEnds) {
    struct Case {
        const char* what;
        Progress read;
        bool host_starts;
        bool running;
        bool arrived;
        Outcome want;
    };
    const Case cases[] = {
        {"the topic cannot be read", Progress::failed, true, true, false, Outcome::topic_unreachable},
        {"the host peer does not start", Progress::succeeded, false, true, false, Outcome::cannot_host},
        {"a guest arrives", Progress::succeeded, true, true, true, Outcome::guest_arrived},
        {"the host peer stops", Progress::succeeded, true, false, false, Outcome::host_ended},
    };
    for (const Case& c : cases) {
        ScriptedPort port;
        port.read = c.read;
        port.host_starts = c.host_starts;
        port.running = c.running;
        port.arrived = c.arrived;
        PolledMatchmaking search("Webby");
        Outcome got = Outcome::waiting;
        for (int i = 0; i < 5 && got == Outcome::waiting; ++i) got = search.step(port, i);
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(search.phase(), PolledMatchmaking::Phase::ended) << c.what;
        EXPECT_TRUE(port.published.empty()) << c.what;
    }
}
