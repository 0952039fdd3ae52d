// The matchmaking topic from the game's side: the announcement, which read
// lines count as hosts (a read message is outside input), and the two
// requests as a recording loopback server sees them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lobby_test_support.h"
#include "net/join_code.h"
#include "online/matchmaking_topic.h"

using namespace lobby_test;

namespace {

// Checks how host announcements are written, parsed and filtered, and how the topic is read and
// published to over HTTP. The parsing tests build newline-separated JSON with line() and compare
// the resulting AnnouncedHost lists; the request tests start a RecordingServer and point
// INKCLASH_PUBSUB_URL at it. A read that failed gives no value, whereas a topic that was read but
// held no host gives an empty list. base_of() cuts off the /lobby that the server's url() ends in,
// since the topic's own path follows the bare address.
std::string base_of(const RecordingServer& s) {
    std::string u = s.url();
    return u.substr(0, u.rfind("/lobby"));
}

// One topic line without its newline, which the caller adds. dump() escapes control characters, so
// a name such as "Bell\a" arrives as valid JSON and has to be refused by the host check, not by
// the JSON parser. The text must be valid UTF-8, or dump() throws.
std::string line(const std::string& message, long long time) {
    return nlohmann::json{{"message", message}, {"time", time}}.dump();
}

}  // namespace

// With the name "a:b" the text is a:b:0A1B2C:pvp, so the second part is "b" and the third is
// "0A1B2C" where "pvp" is required.
TEST(MatchmakingTopic, AnnouncementIsNameCodeAndPvp) {
    EXPECT_EQ(announcement_text("Sketch", "0A1B2C"), "Sketch:0A1B2C:pvp");
    // A name holding ":" shifts the parts, so searchers do not take it for a host.
    EXPECT_TRUE(parse_announced_hosts(line(announcement_text("a:b", "0A1B2C"), 5)).empty());
}

TEST(MatchmakingTopic, OnlyPlausiblePeerCodesCount) {
    struct Case {
        std::string code;
        bool ok;
    };
    const std::vector<Case> cases = {
        {ip_to_code("127.0.0.1"), true},      // two copies on one machine
        {ip_to_code("192.168.1.20"), true},
        {ip_to_code("8.8.4.4"), true},
        {"2rvxtt", true},                     // case does not matter (10.0.0.1)
        {ip_to_code("0.0.0.0"), false},       // "this network"
        {ip_to_code("0.1.2.3"), false},
        {ip_to_code("224.0.0.251"), false},   // multicast
        {ip_to_code("239.255.255.250"), false},
        {ip_to_code("240.0.0.1"), false},     // reserved
        {ip_to_code("255.255.255.255"), false},  // broadcast
        {"1Z141Z4", false},                   // 2^32: would wrap around
        {"ZZZZZZZZ", false},                  // too long
        {"", false},
        {"0A-1B2", false},
        {"0A1B2 ", false},
        {"ÄÖ1234", false},
    };
    // The quotes in the message make an empty code or a trailing blank visible.
    for (const Case& c : cases) EXPECT_EQ(plausible_host_code(c.code), c.ok) << "code \"" << c.code << "\"";
    EXPECT_EQ(ip_to_code("10.0.0.1"), "2RVXTT");  // the lower-case case above is a real address
}

TEST(MatchmakingTopic, ReadsHostsNewestFirstAndSkipsEverythingElse) {
    const std::string local = ip_to_code("127.0.0.1");
    const std::string lan = ip_to_code("192.168.1.20");
    // The lines to be skipped mostly carry time 300, later than every valid one, so a line let in
    // by mistake would head the list. The blank lines, the leading spaces and the \r\n must not
    // hide the valid lines next to them. The names of 64 and 65 letters stand on either side of
    // the length limit.
    const std::string body = "\n  " + line("Old:" + local + ":pvp", 100) + "\r\n" +
                             "not json at all\n" +
                             "[1,2,3]\n" +
                             R"({"message": 42, "time": 300})" + "\n" +
                             R"({"time": 300})" + "\n" +                        // no message
                             line("Two:" + local, 300) + "\n" +                 // two parts
                             line("Cop:" + local + ":coop", 300) + "\n" +
                             line("Caps:" + local + ":PVP", 300) + "\n" +
                             line(":" + local + ":pvp", 300) + "\n" +             // empty name
                             line(std::string(65, 'n') + ":" + local + ":pvp", 300) + "\n" +
                             line("Bell\a:" + local + ":pvp", 300) + "\n" +
                             line("Zero:" + ip_to_code("0.0.0.0") + ":pvp", 300) + "\n" +
                             line("Bcast:" + ip_to_code("255.255.255.255") + ":pvp", 300) + "\n" +
                             R"({"message": {"deep": [[[[[[[["x"]]]]]]]]}, "time": 1})" + "\n" +
                             line("Newest:" + lan + ":pvp:extra:parts", 200) + "\n" +
                             line("Tied:" + local + ":pvp", 200) + "\n" +
                             R"({"message": "NoTime:)" + local + R"(:pvp"})" + "\n" +
                             R"({"message": "BadTime:)" + local + R"(:pvp", "time": "soon"})" + "\n" +
                             line(std::string(64, 'm') + ":" + local + ":pvp", 150) + "\n\n";
    const std::vector<AnnouncedHost> hosts = parse_announced_hosts(body);
    // Sorted by time, latest first. "Newest" and "Tied" share 200 and keep the order they were
    // read in. A time that is missing or not a number counts as 0, which puts "NoTime" and
    // "BadTime" last. The fourth part "extra" is no valid room, but with a good join code the host
    // still counts and its room stays empty.
    const std::vector<AnnouncedHost> want = {
        {"Newest", lan, 200}, {"Tied", local, 200}, {std::string(64, 'm'), local, 150},
        {"Old", local, 100},  {"NoTime", local, 0}, {"BadTime", local, 0},
    };
    EXPECT_EQ(hosts, want);
}

TEST(MatchmakingTopic, EachCodeIsTriedOnceNewestFirst) {
    const std::string a = ip_to_code("127.0.0.1"), b = ip_to_code("192.168.1.20");
    // The first entry for a code wins, whatever the names are, so the newest is kept only because
    // the input is already newest first: A at 9 stays and the entries at 7 and 1 go; B at 8 stays
    // and B2 goes.
    const std::vector<AnnouncedHost> read = {{"A", a, 9}, {"B", b, 8}, {"A again", a, 7}, {"A3", a, 1}, {"B2", b, 0}};
    EXPECT_EQ(distinct_hosts(read), (std::vector<AnnouncedHost>{{"A", a, 9}, {"B", b, 8}}));
    EXPECT_TRUE(distinct_hosts({}).empty());
}

// A host reached through the relay only (the page) announces no join code:
// it counts only with a well-formed room, and each room is tried once.
TEST(MatchmakingTopic, AHostWithoutAJoinCodeCountsOnlyWithARoom) {
    const std::string local = ip_to_code("127.0.0.1");
    // The empty code leaves two colons side by side, which keeps "pvp" in third place and the room
    // in fourth.
    EXPECT_EQ(announcement_text("Webby", "", "ABC234"), "Webby::pvp:ABC234");
    // The refused lines have the latest time, 9, so a wrongly accepted one would come first. A bad
    // join code is not rescued by a good room: only an empty code lets the room stand in for it.
    // Parts after the room are ignored.
    const std::string body = line("NoRoom::pvp", 9) + "\n" +
                             line("EmptyRoom::pvp:", 9) + "\n" +
                             line("LowerRoom::pvp:abc234", 9) + "\n" +
                             line("ShortRoom::pvp:ABC23", 9) + "\n" +
                             line("BadCodeRoom:0A-1B2:pvp:ABC234", 9) + "\n" +
                             line("Page::pvp:ABC234", 8) + "\n" +
                             line("Page again::pvp:ABC234", 7) + "\n" +
                             line("Other page::pvp:DEF567:more", 6) + "\n" +
                             line("Desk:" + local + ":pvp:ABC234", 5) + "\n";
    const std::vector<AnnouncedHost> hosts = parse_announced_hosts(body);
    const std::vector<AnnouncedHost> want = {{"Page", "", 8, "ABC234"},
                                             {"Page again", "", 7, "ABC234"},
                                             {"Other page", "", 6, "DEF567"},
                                             {"Desk", local, 5, "ABC234"}};
    // Must hold before the next check, which expects want[1] to be dropped because it names the
    // same room as the newer want[0].
    ASSERT_EQ(hosts, want);
    // The desktop host with a code is its own host even when it names the
    // same room as a page.
    EXPECT_EQ(distinct_hosts(hosts), (std::vector<AnnouncedHost>{want[0], want[2], want[3]}));
}

// The same two requests without waiting: started at once, finished later.
TEST(MatchmakingTopic, PendingReadAndPublishFinishWithoutBlockingTheCaller) {
    const std::string local = ip_to_code("127.0.0.1");
    // Built without a responder because the responder calls hold() on this very server; it is set
    // before any request is sent.
    RecordingServer server(nullptr);
    server.set_responder([&](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "GET") {
            // Longer than the 200 ms allowed below, so a start_topic_read() that waited for its
            // answer would fail the time check.
            server.hold(std::chrono::milliseconds(300));
            res.set_content(line("Host::pvp:ABC234", 7) + "\n", "application/x-ndjson");
        } else {
            res.status = 429;
        }
    });
    EnvVar url("INKCLASH_PUBSUB_URL", base_of(server));
    const auto start = std::chrono::steady_clock::now();
    const auto read = start_topic_read();
    const auto publish = start_publish("Me::pvp:ABC234");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << "nothing waits";
    EXPECT_FALSE(read->result().has_value()) << "the read is held by the server";
    std::optional<HttpResponse> got;
    // Polls for up to 500 times 10 ms, about 5 s. The assignment inside the condition stores the
    // result, and the loop ends once it holds a value.
    for (int i = 0; i < 500 && !(got = read->result()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(hosts_in_read(*got), (std::vector<AnnouncedHost>{{"Host", "", 7, "ABC234"}}));
    std::optional<HttpResponse> published;
    for (int i = 0; i < 500 && !(published = publish->result()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(published.has_value());
    EXPECT_EQ(published->status, 429);
    EXPECT_FALSE(published->ok());
    EXPECT_EQ(hosts_in_read(*published), std::nullopt) << "a refused answer is no read";
    // A copy taken before the last read is started, so that read is not in the count.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Dropping a request still under way is safe: its answer goes nowhere.
    start_topic_read().reset();
}

// A topic flooded past the read cap (by others' traffic or on purpose) still
// gives its newest announcements instead of failing the search.
TEST(MatchmakingTopic, AFloodedTopicIsReadUpToTheCapNewestLinesKept) {
    const std::string local = ip_to_code("127.0.0.1");
    std::string body;
    // Fills more than 3 MiB with lines whose mode is "coop", so none of them counts as a host even
    // when it is read.
    for (int i = 0; body.size() < 3u * 1024 * 1024; ++i) body += line("Spam" + std::to_string(i % 10) + ":x:coop", i) + "\n";
    // Placed last, as the topic lists the oldest first: a reader that kept the start of an
    // oversized answer would lose this line.
    body += line("Real:" + local + ":pvp", 99999999) + "\n";
    // The responder refers to `body`, which is declared before the server and therefore outlives
    // it.
    RecordingServer server([&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/x-ndjson");
    });
    EnvVar url("INKCLASH_PUBSUB_URL", base_of(server));
    const auto hosts = read_announced_hosts();
    ASSERT_TRUE(hosts.has_value()) << "an answer over the cap is read, not refused";
    EXPECT_EQ(*hosts, (std::vector<AnnouncedHost>{{"Real", local, 99999999}}));
}

TEST(MatchmakingTopic, ACancelSkipsTheRemainingLines) {
    const std::string body = line("A:" + ip_to_code("127.0.0.1") + ":pvp", 1);
    // Set before the call, so parsing stops ahead of the first line. The second call, on the same
    // body with the flag cleared, shows that there was a host to find.
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(parse_announced_hosts(body, &cancel).empty());
    cancel = false;
    EXPECT_EQ(parse_announced_hosts(body, &cancel).size(), 1u);
}

TEST(MatchmakingTopic, ReadAndPublishSendExactlyTheTwoRequests) {
    const std::string local = ip_to_code("127.0.0.1");
    RecordingServer server([&](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "GET") {
            res.set_content(line("Host:" + local + ":pvp", 7) + "\n", "application/x-ndjson");
        } else {
            res.set_content("{}", "application/json");
        }
    });
    EnvVar url("INKCLASH_PUBSUB_URL", base_of(server));
    const auto hosts = read_announced_hosts();
    ASSERT_TRUE(hosts.has_value());
    EXPECT_EQ(*hosts, (std::vector<AnnouncedHost>{{"Host", local, 7}}));
    EXPECT_TRUE(publish_announcement("Me:" + local + ":pvp"));

    // Both calls wait for their answers, so the read is recorded first and the publish second.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/inkclash_pvp_matchmaking/json?poll=1&since=45s");
    // No User-Agent header is sent at all, which is different from an empty one.
    EXPECT_EQ(requests[0].user_agent, std::nullopt);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/inkclash_pvp_matchmaking");
    EXPECT_EQ(requests[1].body, "Me:" + local + ":pvp");
    EXPECT_EQ(requests[1].user_agent, std::nullopt);
}

TEST(MatchmakingTopic, AFailedReadIsNotAnEmptyTopic) {
    RecordingServer server([](const httplib::Request& req, httplib::Response& res) {
        // The error answer carries a valid announcement on purpose: the status has to decide, not
        // the body.
        res.status = req.method == "GET" ? 500 : 429;
        res.set_content("{\"message\":\"A:" + ip_to_code("127.0.0.1") + ":pvp\"}", "application/json");
    });
    {
        EnvVar url("INKCLASH_PUBSUB_URL", base_of(server));
        EXPECT_EQ(read_announced_hosts(), std::nullopt);
        EXPECT_FALSE(publish_announcement("A:B:pvp"));
    }
    {
        // Nothing listens on this port, so the failure comes from the connection and not from a
        // status.
        EnvVar url("INKCLASH_PUBSUB_URL", "http://127.0.0.1:" + std::to_string(unused_port()));
        EXPECT_EQ(read_announced_hosts(), std::nullopt);
        EXPECT_FALSE(publish_announcement("A:B:pvp"));
    }
    {
        // Plain HTTP leaves this machine only in the clear, so it is refused unsent.
        EnvVar url("INKCLASH_PUBSUB_URL", "http://192.0.2.1:8080");
        EXPECT_EQ(read_announced_hosts(), std::nullopt);
    }
    {
        // A topic of garbage is read (an empty list), not a failure.
        server.set_responder([](const httplib::Request&, httplib::Response& res) {
            // The run of 100000 opening braces must be turned down without exhausting the stack,
            // and the second line holds bytes that are not UTF-8. Both are skipped like any other
            // bad line.
            res.set_content(std::string(100000, '{') + "\n\x01\x02\xff\n", "text/plain");
        });
        EnvVar url("INKCLASH_PUBSUB_URL", base_of(server));
        const auto hosts = read_announced_hosts();
        ASSERT_TRUE(hosts.has_value());
        EXPECT_TRUE(hosts->empty());
    }
}

TEST(MatchmakingTopic, GivesUpOnASlowTopicAfterThreeSeconds) {
    RecordingServer server(nullptr);
    server.set_responder([&server](const httplib::Request&, httplib::Response& res) {
        // Far longer than the client waits. The hold ends as soon as the server closes, so the
        // test does not last 20 s.
        server.hold(std::chrono::seconds(20));
        res.set_content("", "text/plain");
    });
    EnvVar url("INKCLASH_PUBSUB_URL", base_of(server));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_announced_hosts(), std::nullopt);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the client really waited and did not fail at once; it leaves 100
    // ms for timer differences. The upper bound allows for a busy machine yet stays well below the
    // 20 s hold.
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::seconds(8));
}
