// The matchmaking notice board: first the board's rules and the per-address
// publish limit on a clock the test keeps, then the real inkclash-pubsub
// program on a loopback port, spoken to over HTTP as the game speaks to it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "address_limiter.h"
#include "lobby_test_support.h"
#include "topic_board.h"

using namespace lobby_test;
using nlohmann::json;
using Outcome = TopicBoard::Outcome;

namespace {

// Exercises the notice board from the inside out: TopicBoard and AddressLimiter called directly,
// then the inkclash-pubsub program over HTTP and HTTPS. The direct tests pass the time into each
// call, so expiry and refills are checked to the second without sleeping. PubsubProcess starts a
// program on a free port, takes the port from the first line it prints and stops it when it goes
// out of scope; each test starts its own, so ids, topics and limits begin afresh. Checks go
// through status_of() before an answer is opened, and json_lines() splits a topic's body into
// messages.
const std::string kTopic = "inkclash_pvp_matchmaking";
// The same path and query that the game sends when it looks for hosts.
const std::string kReadPath = "/" + kTopic + "/json?poll=1&since=45s";

std::vector<std::string> texts_of(const std::vector<TopicMessage>& messages) {
    std::vector<std::string> out;
    for (const TopicMessage& m : messages) out.push_back(m.message);
    return out;
}

// ---------------------------------------------------------------- the board

TEST(PubsubBoard, ReadsGiveMessagesOldestFirstWithCountingIds) {
    TopicBoard board{TopicBoardLimits{}};
    ASSERT_EQ(board.publish(kTopic, "Sketch:0A1B2C:pvp", 1000).outcome, Outcome::published);
    ASSERT_EQ(board.publish(kTopic, "Blot:0A1B2D:pvp", 1001).outcome, Outcome::published);
    // Shares second 1001 with the message before it; the id, not the time, tells such messages
    // apart and gives their order.
    const TopicBoard::Published third = board.publish(kTopic, "Smudge:0A1B2E:pvp", 1001);
    ASSERT_EQ(third.outcome, Outcome::published);
    EXPECT_EQ(third.message.id, 3);
    EXPECT_EQ(third.message.time, 1001);
    EXPECT_EQ(third.message.message, "Smudge:0A1B2E:pvp");
    // Another topic counts on its own and is not mixed in.
    EXPECT_EQ(board.publish("other_topic", "x", 1001).message.id, 1);

    const std::vector<TopicMessage> read = board.read(kTopic, std::nullopt, 1002);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(texts_of(read), (std::vector<std::string>{"Sketch:0A1B2C:pvp", "Blot:0A1B2D:pvp", "Smudge:0A1B2E:pvp"}));
    EXPECT_EQ(read[0].id, 1);
    EXPECT_EQ(read[1].id, 2);
    EXPECT_EQ(read[0].time, 1000);
    EXPECT_EQ(read[1].time, 1001);
    // An unknown topic reads as nothing and is not made by reading it.
    EXPECT_TRUE(board.read("never_published", 45, 1002).empty());
    // Only the two topics that were published to count; the read of never_published added none.
    EXPECT_EQ(board.topic_count(), 2u);
}

TEST(PubsubBoard, SinceWindowKeepsOnlyMessagesThatRecent) {
    TopicBoard board{TopicBoardLimits{}};
    for (long long t : {1000, 1030, 1050, 1075}) board.publish(kTopic, "at " + std::to_string(t), t);
    struct Case {
        std::optional<long long> since;
        long long now;
        std::vector<std::string> expected;
    };
    // A message is in the window when now minus its time is at most `since`. At 1075 a window of
    // 45 reaches back to 1030 and includes that message, while 44 reaches back to 1031 and leaves
    // it out. A window of 0 gives the current second only. Without a window, everything still kept
    // is returned: at 1200 the oldest message is 200 s old, well inside the 600 s for which
    // messages are kept.
    const Case cases[] = {
        {45, 1075, {"at 1030", "at 1050", "at 1075"}},  // exactly 45 s old is still in the window
        {44, 1075, {"at 1050", "at 1075"}},
        {0, 1075, {"at 1075"}},
        {0, 1076, {}},
        {45, 1200, {}},
        {600, 1075, {"at 1000", "at 1030", "at 1050", "at 1075"}},
        {std::nullopt, 1200, {"at 1000", "at 1030", "at 1050", "at 1075"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texts_of(board.read(kTopic, c.since, c.now)), c.expected)
            << "since " << (c.since ? std::to_string(*c.since) : "absent") << " at " << c.now;
    }
}

TEST(PubsubBoard, TopicKeepsOnlyItsNewestMessagesUpToTheCap) {
    TopicBoard board{TopicBoardLimits{}};
    // The numbers below rest on this default: 205 messages are five too many, so m1 to m5 are
    // dropped.
    ASSERT_EQ(board.limits().messages_per_topic, 200u);
    for (int i = 1; i <= 205; ++i) ASSERT_EQ(board.publish(kTopic, "m" + std::to_string(i), 5000).outcome, Outcome::published);
    const std::vector<TopicMessage> read = board.read(kTopic, std::nullopt, 5000);
    ASSERT_EQ(read.size(), 200u);
    EXPECT_EQ(read.front().message, "m6");
    // Ids are not renumbered when old messages go, so the oldest one left has id 6.
    EXPECT_EQ(read.front().id, 6);
    EXPECT_EQ(read.back().message, "m205");
    EXPECT_EQ(read.back().id, 205);
}

TEST(PubsubBoard, MessagesOlderThanTenMinutesGoAndEmptyTopicsAreForgotten) {
    TopicBoard board{TopicBoardLimits{}};
    ASSERT_EQ(board.limits().keep_seconds, 600);
    board.publish(kTopic, "old", 0);
    board.publish(kTopic, "newer", 300);
    board.publish("second_topic", "lonely", 0);
    ASSERT_EQ(board.topic_count(), 2u);

    // At 600 the first message is exactly 600 s old and still kept; one second later it is gone.
    // The limit itself is inside, as with the read window.
    EXPECT_EQ(texts_of(board.read(kTopic, std::nullopt, 600)), (std::vector<std::string>{"old", "newer"}));
    EXPECT_EQ(texts_of(board.read(kTopic, std::nullopt, 601)), (std::vector<std::string>{"newer"}));
    // Reading the other topic after its last message expired forgets it.
    EXPECT_TRUE(board.read("second_topic", std::nullopt, 601).empty());
    EXPECT_EQ(board.topic_count(), 1u);
    // So does publishing to a topic whose messages all expired: the old ones
    // are gone before the new one goes in.
    const TopicBoard::Published p = board.publish(kTopic, "fresh", 901);
    // At 901 "newer", published at 300, is 601 s old, so the topic held nothing valid when "fresh"
    // arrived.
    ASSERT_EQ(p.outcome, Outcome::published);
    EXPECT_EQ(texts_of(board.read(kTopic, std::nullopt, 901)), (std::vector<std::string>{"fresh"}));
    // "fresh" is 601 s old at 1502, and reading the topic drops both the message and the emptied
    // topic.
    EXPECT_TRUE(board.read(kTopic, std::nullopt, 1502).empty());
    EXPECT_EQ(board.topic_count(), 0u);
}

TEST(PubsubBoard, NewTopicsBeyondTheCapAreRefusedUntilOldOnesExpire) {
    TopicBoardLimits limits;
    // A small cap, so that three one-letter topics fill the board.
    limits.max_topics = 3;
    TopicBoard board(limits);
    for (const char* t : {"a", "b", "c"}) ASSERT_EQ(board.publish(t, "x", 100).outcome, Outcome::published);
    EXPECT_EQ(board.publish("d", "x", 100).outcome, Outcome::board_full);
    EXPECT_EQ(board.publish("d", "x", 700).outcome, Outcome::board_full) << "a, b and c are 600 s old: still kept";
    // A refused publish must not leave an empty topic behind.
    EXPECT_TRUE(board.read("d", std::nullopt, 700).empty());
    // A topic already held still takes messages.
    EXPECT_EQ(board.publish("a", "y", 700).outcome, Outcome::published);
    EXPECT_EQ(board.topic_count(), 3u);
    // b and c have expired by 701 and, never touched again, are swept out to
    // make room; a keeps its newer message.
    EXPECT_EQ(board.publish("d", "x", 701).outcome, Outcome::published);
    // The two are a, held by its message from 700, and the new d.
    EXPECT_EQ(board.topic_count(), 2u);
    EXPECT_EQ(texts_of(board.read("a", std::nullopt, 701)), (std::vector<std::string>{"y"}));
}

TEST(PubsubBoard, BadTopicsAndMessagesAreRefusedAndNothingIsStored) {
    struct Case {
        std::string topic;
        std::string text;
        Outcome outcome;
    };
    const std::string max_topic(64, 'a');
    // Topic names are 1 to 64 ASCII letters, digits or underscores, and a message is 1 to 512
    // bytes of valid UTF-8. Among the broken texts, \xed\xa0\x80 would be U+D800, half of a
    // surrogate pair, \xf4\x90\x80\x80 would be U+110000, and \xe2\x82 lacks its third byte. When
    // adding rows, follow a hex escape with a character that is not a hex digit, or the compiler
    // reads it as part of the escape.
    const Case cases[] = {
        {"", "x", Outcome::bad_topic},
        {std::string(65, 'a'), "x", Outcome::bad_topic},
        {"a-b", "x", Outcome::bad_topic},
        {"a/b", "x", Outcome::bad_topic},
        {"..", "x", Outcome::bad_topic},
        {"na\xc3\xafve", "x", Outcome::bad_topic},
        {"a b", "x", Outcome::bad_topic},
        {max_topic, "x", Outcome::published},
        {"Mixed_Case_09", "x", Outcome::published},
        {"t", "", Outcome::empty},
        {"t", std::string(512, 'm'), Outcome::published},
        {"t", std::string(513, 'm'), Outcome::too_long},
        {"t", std::string(170, '\0') + "\xe2\x9c\x93", Outcome::published},  // NUL is valid UTF-8
        {"t", "Sk\xc3\xa9tch \xe2\x9c\x93 \xf0\x9f\x98\x80:0A1B2C:pvp", Outcome::published},
        {"t", "\xff", Outcome::not_utf8},
        {"t", "\x80 stray continuation", Outcome::not_utf8},
        {"t", "\xc0\xaf overlong slash", Outcome::not_utf8},
        {"t", "\xe0\x80\xaf overlong slash", Outcome::not_utf8},
        {"t", "\xed\xa0\x80 surrogate", Outcome::not_utf8},
        {"t", "\xf4\x90\x80\x80 beyond U+10FFFF", Outcome::not_utf8},
        {"t", "cut \xe2\x82", Outcome::not_utf8},
        {"t", "\xe2\x28\xa1 bad continuation", Outcome::not_utf8},
    };
    TopicBoard board{TopicBoardLimits{}};
    size_t published = 0;
    for (const Case& c : cases) {
        const TopicBoard::Published p = board.publish(c.topic, c.text, 100);
        // Compared as integers so that a failure prints readable numbers.
        EXPECT_EQ(static_cast<int>(p.outcome), static_cast<int>(c.outcome)) << "topic '" << c.topic << "' text of "
                                                                           << c.text.size() << " bytes";
        if (p.outcome == Outcome::published) {
            ++published;
            EXPECT_EQ(p.message.message, c.text);
        }
    }
    EXPECT_EQ(board.topic_count(), 3u);  // max_topic, Mixed_Case_09, t
    // Topic t took three messages, and max_topic and Mixed_Case_09 took one each: 3 + 2 gives the
    // 5 published. A refused text that was stored anyway would upset the sum.
    EXPECT_EQ(board.read("t", std::nullopt, 100).size() + 2, published);
}

TEST(PubsubBoard, ConcurrentPublishesGetDistinctIds) {
    TopicBoard board{TopicBoardLimits{}};
    std::vector<std::thread> threads;
    // Four threads with 50 messages each make exactly 200, the default cap of a topic. With more,
    // the oldest would be dropped and the checks on count and ids below would fail.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&board, t] {
            for (int i = 0; i < 50; ++i) board.publish(kTopic, std::to_string(t) + ":" + std::to_string(i), 100);
        });
    }
    for (std::thread& th : threads) th.join();
    const std::vector<TopicMessage> read = board.read(kTopic, std::nullopt, 100);
    ASSERT_EQ(read.size(), 200u);
    // Ids run from 1 to 200 in reading order, without a gap or a repeat, whichever way the threads
    // interleaved.
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i].id, static_cast<long long>(i) + 1);
    const std::vector<std::string> all = texts_of(read);
    const std::set<std::string> texts(all.begin(), all.end());
    // Each text names its thread and its turn, so 200 different texts mean that none was lost or
    // stored twice.
    EXPECT_EQ(texts.size(), 200u);
}

TEST(PubsubBoard, PublishRateIsBoundedPerAddress) {
    // The service's publish limit: a bucket of 20 per address, refilled at one
    // every two seconds.
    AddressLimiter limiter(20, 0.5);
    // Empties the bucket at time 0, so the steps below start from nothing.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(limiter.allow_request_at(address_key("203.0.113.7"), 0.0)) << i;
    struct Step {
        std::string ip;
        double at;
        bool allowed;
        int retry_after;  // checked when refused
    };
    // The steps share one limiter, so their order matters. Half a request comes back each second:
    // at 1.0 the bucket holds 0.5 and needs 1 s more; at 1.9 it holds 0.95, and the missing 0.1 s
    // is rounded up to 1. At 2.0 a whole request is there and is used. By 7.0 another 2.5 have
    // come back, so two pass, and the 0.5 left means a wait of 1 s. Refused attempts cost nothing.
    const Step steps[] = {
        {"203.0.113.7", 0.0, false, 2},
        {"::ffff:203.0.113.7", 0.0, false, 2},  // the same address seen over IPv6
        {"203.0.113.8", 0.0, true, 0},          // another address has its own bucket
        {"203.0.113.7", 1.0, false, 1},
        {"203.0.113.7", 1.9, false, 1},
        {"203.0.113.7", 2.0, true, 0},
        {"203.0.113.7", 2.0, false, 2},
        {"203.0.113.7", 7.0, true, 0},  // 2.5 requests came back by now
        {"203.0.113.7", 7.0, true, 0},
        {"203.0.113.7", 7.0, false, 1},
    };
    for (const Step& s : steps) {
        const std::string key = address_key(s.ip);
        EXPECT_EQ(limiter.allow_request_at(key, s.at), s.allowed) << s.ip << " at " << s.at;
        if (!s.allowed) {
            EXPECT_EQ(limiter.seconds_until_request_at(key, s.at), s.retry_after) << s.ip << " at " << s.at;
        }
    }
    // An IPv6 client counts by its /64 network, so new addresses in it do not
    // bring new buckets.
    AddressLimiter v6(2, 0.5);
    // The first two addresses use up the bucket of 2 for 2001:db8:1:2, so a third address in that
    // network is refused, while 2001:db8:1:3 is another /64 and starts with a full bucket.
    EXPECT_TRUE(v6.allow_request_at(address_key("2001:db8:1:2::1"), 0.0));
    EXPECT_TRUE(v6.allow_request_at(address_key("2001:db8:1:2::ffff"), 0.0));
    EXPECT_FALSE(v6.allow_request_at(address_key("2001:db8:1:2:aaaa::3"), 0.0));
    EXPECT_TRUE(v6.allow_request_at(address_key("2001:db8:1:3::1"), 0.0));
}

// -------------------------------------------------- the program over HTTP

// The real inkclash-pubsub on 127.0.0.1, port 0.
class PubsubProcess {
public:
    // The extra options follow the host and port. The port is read from the printed URL, as 0 lets
    // the system choose one. When the program does not start, the line is empty and port_ stays 0,
    // which tests catch by checking that port() is above 0.
    explicit PubsubProcess(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {std::string(INKCLASH_BINARY_DIR) + "/inkclash-pubsub", "--host", "127.0.0.1",
                                         "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Spawned s = spawn_server(std::move(args), dir_.file("pubsub.log"));
        pid_ = s.pid;
        url_ = s.first_line;
        const size_t colon = url_.rfind(':');
        if (colon != std::string::npos) port_ = std::atoi(url_.c_str() + colon + 1);
    }
    ~PubsubProcess() {
        // stop() sets pid_ to -1, so a program that a test has already stopped is not signalled
        // again; its process id may belong to another process by then.
        if (pid_ > 0) stop(SIGTERM);
    }
    // A copy would stop and wait for the same process a second time.
    PubsubProcess(const PubsubProcess&) = delete;
    PubsubProcess& operator=(const PubsubProcess&) = delete;

    const std::string& url() const { return url_; }
    int port() const { return port_; }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        // Timeouts make a server that hangs fail the test and not block the run.
        c.set_connection_timeout(5);
        c.set_read_timeout(5);
        return c;
    }
    // Sends the signal and waits; the exit status, 128 + signal when killed,
    // -1 when it did not end within 10 s.
    int stop(int sig = SIGTERM) {
        // Needed because kill() treats 0 and -1 specially: they would signal the test's own
        // process group, or every process it may signal.
        if (pid_ <= 0) return -1;
        kill(pid_, sig);
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            // Checks without blocking, 200 times at 50 ms intervals, which makes the 10 s. A
            // successful waitpid() also releases the process entry, so the id must not be used
            // afterwards and is cleared at once.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // For example, a program killed by SIGKILL, signal 9, gives 137, which cannot be
                // mistaken for an exit status of 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // SIGKILL cannot be caught or ignored, so the blocking wait that follows comes to an end.
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }
    std::string log() const {
        std::ifstream in(dir_.file("pubsub.log"));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    // Members are destroyed after the destructor's body has run, so the folder with the log is
    // removed only once the program has been stopped. It is also declared first, so it exists
    // before the constructor needs a log path.
    TempDir dir_;
    pid_t pid_ = -1;
    std::string url_;
    int port_ = 0;
};

// The body's lines, each of which must end with a newline.
std::vector<json> json_lines(const std::string& body) {
    // An empty body gives an empty list. A line that is not JSON makes json::parse throw, which
    // fails the test that called this.
    std::vector<json> out;
    size_t at = 0;
    while (at < body.size()) {
        const size_t end = body.find('\n', at);
        // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
        // here and the next line leaves the loop.
        EXPECT_NE(end, std::string::npos) << "last line has no newline: " << body.substr(at);
        if (end == std::string::npos) break;
        out.push_back(json::parse(body.substr(at, end - at)));
        at = end + 1;
    }
    return out;
}

// A request without any answer gives -1, which no HTTP status equals. Asserting on this first is
// what allows a test to use r->body afterwards.
int status_of(const httplib::Result& r) { return r ? r->status : -1; }

long long unix_now() { return static_cast<long long>(std::time(nullptr)); }

TEST(PubsubService, PrintsItsBaseUrlThenPublishesAndReadsBack) {
    PubsubProcess p;
    ASSERT_GT(p.port(), 0);
    EXPECT_EQ(p.url(), "http://127.0.0.1:" + std::to_string(p.port()));
    httplib::Client c = p.client();

    // Taken before the publish and compared with a second reading after it, which brackets the
    // server's time stamp without assuming how long the request took.
    const long long before = unix_now();
    auto first = c.Post("/" + kTopic, "Sketch:0A1B2C:pvp", "text/plain");
    ASSERT_EQ(status_of(first), 200);
    const std::vector<json> stored = json_lines(first->body);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["message"], "Sketch:0A1B2C:pvp");
    EXPECT_EQ(stored[0]["event"], "message");
    EXPECT_EQ(stored[0]["id"], 1);
    ASSERT_TRUE(stored[0]["time"].is_number_integer());
    EXPECT_GE(stored[0]["time"].get<long long>(), before);
    EXPECT_LE(stored[0]["time"].get<long long>(), unix_now());
    // The game sends its text with whatever content type its HTTP library
    // picks (a form type, often); the body is kept as it is.
    ASSERT_EQ(status_of(c.Post("/" + kTopic, "Blot=0A&1B2D:pvp", "application/x-www-form-urlencoded")), 200);

    // Both messages are seconds old at most, so the 45 s window leaves neither out.
    auto read = c.Get(kReadPath);
    ASSERT_EQ(status_of(read), 200);
    const std::vector<json> lines = json_lines(read->body);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["message"], "Sketch:0A1B2C:pvp");
    EXPECT_EQ(lines[1]["message"], "Blot=0A&1B2D:pvp");
    EXPECT_EQ(lines[0]["time"], stored[0]["time"]);
    EXPECT_EQ(lines[1]["id"], 2);
    EXPECT_EQ(lines[1]["event"], "message");
    // Without poll, or without since (all that is kept), the same.
    EXPECT_EQ(status_of(c.Get("/" + kTopic + "/json?since=10m")), 200);
    auto all = c.Get("/" + kTopic + "/json");
    ASSERT_EQ(status_of(all), 200);
    // The whole bodies can be compared because the window and the unlimited read cover the same
    // two messages here.
    EXPECT_EQ(all->body, read->body);
    // A topic nobody published to reads as an empty body.
    auto unknown = c.Get("/never_published/json?poll=1&since=45s");
    ASSERT_EQ(status_of(unknown), 200);
    EXPECT_EQ(unknown->body, "");
}

TEST(PubsubService, RefusesBadTopicNames) {
    PubsubProcess p;
    httplib::Client c = p.client();
    struct Case {
        std::string topic;
        int publish_status;
        int read_status;
    };
    // An empty name gives the paths / and //json, which are still taken as a topic's paths and
    // refused for the name with 400. The slash in a/b changes the shape of the path, hence 404.
    const Case cases[] = {
        {"", 400, 400},
        {std::string(65, 'a'), 400, 400},
        {"a-b", 400, 400},
        {"a/b", 404, 404},  // not a topic's path at all
        {"..", 400, 400},
        {"na\xc3\xafve", 400, 400},
        {std::string(64, 'a'), 200, 200},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(status_of(c.Post("/" + k.topic, "x", "text/plain")), k.publish_status) << "'" << k.topic << "'";
        EXPECT_EQ(status_of(c.Get("/" + k.topic + "/json?poll=1&since=45s")), k.read_status) << "'" << k.topic << "'";
    }
}

TEST(PubsubService, RefusesBadMessagesAndKeepsNoneOfThem) {
    PubsubProcess p;
    httplib::Client c = p.client();
    struct Case {
        std::string body;
        int status;
    };
    // Size and content are refused differently: more than 512 bytes gives 413, while an empty or
    // broken text gives 400. The last row has exactly 512 bytes and is the only one to be stored.
    const Case cases[] = {
        {std::string(513, 'm'), 413},
        {std::string(100 * 1024, 'm'), 413},
        {"\xff\xfe not text", 400},
        {"cut \xe2\x82", 400},
        {"", 400},
        {std::string(512, 'k'), 200},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(status_of(c.Post("/" + kTopic, k.body, "text/plain")), k.status) << k.body.size() << " bytes";
    }
    auto read = c.Get(kReadPath);
    ASSERT_EQ(status_of(read), 200);
    const std::vector<json> lines = json_lines(read->body);
    ASSERT_EQ(lines.size(), 1u);
    // The one line left is the accepted message, so the five refused ones left nothing behind.
    EXPECT_EQ(lines[0]["message"], std::string(512, 'k'));
}

TEST(PubsubService, RefusesASinceItCannotRead) {
    PubsubProcess p;
    httplib::Client c = p.client();
    // Gives each accepted window something to find: the message is only moments old in all of
    // them.
    ASSERT_EQ(status_of(c.Post("/" + kTopic, "Sketch:0A1B2C:pvp", "text/plain")), 200);
    struct Case {
        std::string since;
        int status;
    };
    // A window is digits alone or digits followed by s or m. A number too large for any integer
    // type is accepted and simply reaches back far enough to find the message. Signs, fractions,
    // blanks (%20) and other units are refused.
    const Case cases[] = {
        {"45s", 200}, {"10m", 200}, {"30", 200}, {"99999999999999999999999999s", 200},
        {"", 400},    {"s", 400},   {"abc", 400}, {"-5s", 400}, {"5h", 400}, {"5%20s", 400}, {"4.5s", 400}, {"all", 400},
    };
    for (const Case& k : cases) {
        auto r = c.Get("/" + kTopic + "/json?poll=1&since=" + k.since);
        ASSERT_EQ(status_of(r), k.status) << "since=" << k.since;
        if (k.status == 200) {
            EXPECT_EQ(json_lines(r->body).size(), 1u) << "since=" << k.since;
        } else {
            // A refusal explains itself in a JSON object, so a client can parse the body in either
            // case.
            EXPECT_TRUE(json::parse(r->body).contains("error")) << r->body;
        }
    }
}

TEST(PubsubService, WrongMethodsGet405AndUnknownPaths404) {
    PubsubProcess p;
    httplib::Client c = p.client();
    const std::string publish = "/" + kTopic;
    const std::string read = "/" + kTopic + "/json";
    struct Case {
        const char* what;
        httplib::Result result;
        int status;
        const char* allow;
    };
    // The requests are sent while the array is being built, in the order of the rows, so all of
    // them have been answered before the first check. The array is not const because its results
    // are taken by plain reference below.
    Case cases[] = {
        {"GET publish path", c.Get(publish), 405, "POST"},
        {"PUT publish path", c.Put(publish, "x", "text/plain"), 405, "POST"},
        {"DELETE publish path", c.Delete(publish), 405, "POST"},
        {"POST read path", c.Post(read, "x", "text/plain"), 405, "GET, HEAD"},
        {"PATCH read path", c.Patch(read, "x", "text/plain"), 405, "GET, HEAD"},
        {"OPTIONS read path", c.Options(read), 204, ""},  // a browser's preflight (below)
        {"GET deeper path", c.Get("/a/b/json"), 404, ""},
        {"GET other format", c.Get("/" + kTopic + "/xml"), 404, ""},
        {"POST deeper path", c.Post(read + "/more", "x", "text/plain"), 404, ""},
        {"HEAD read path", c.Head(read), 200, ""},
    };
    for (Case& k : cases) {
        ASSERT_EQ(status_of(k.result), k.status) << k.what;
        if (k.status == 405) {
            // A 405 has to name the methods that the path does take; they differ between the
            // publish path and the read path.
            EXPECT_EQ(k.result->get_header_value("Allow"), k.allow) << k.what;
        }
    }
    // None of the refused requests published anything.
    auto r = c.Get(read);
    // This read also shows that a PUT to the publish path and a POST to the read path are not
    // taken as publishes.
    ASSERT_EQ(status_of(r), 200);
    EXPECT_EQ(r->body, "");
}

// The game's page is served from another origin than the board: every
// answer lets it read on, refusals included, and a preflight is answered.
TEST(PubsubService, AnswersPagesOfAnyOrigin) {
    // One publish is allowed, and the next comes back after 1000 s (1 / 0.001), so the second
    // publish is certain to be refused while the test runs.
    PubsubProcess p({"--publish-burst", "1", "--publish-refill", "0.001"});
    httplib::Client c = p.client();
    const httplib::Headers page = {{"Origin", "http://127.0.0.1:8000"}};
    const std::string publish = "/" + kTopic;
    struct Case {
        const char* what;
        httplib::Result result;
        int status;
    };
    // Order matters: the second publish has to follow the first to be refused, and the checks
    // below pick rows 1 and 2 by their index.
    Case cases[] = {
        {"publish", c.Post(publish, page, "Webby::pvp:ABC234", "text/plain"), 200},
        {"publish beyond the burst", c.Post(publish, page, "Webby::pvp:ABC234", "text/plain"), 429},
        {"read", c.Get(kReadPath, page), 200},
        {"bad topic", c.Get("/a-b/json", page), 400},
        {"unknown path", c.Get("/a/b/c", page), 404},
        {"wrong method", c.Get(publish, page), 405},
        {"without an Origin", c.Get(kReadPath), 200},
    };
    for (Case& k : cases) {
        ASSERT_EQ(status_of(k.result), k.status) << k.what;
        // The wildcard is sent even when the request names no origin. Browsers reject it together
        // with the credentials header, so that header must be absent.
        EXPECT_EQ(k.result->get_header_value("Access-Control-Allow-Origin"), "*") << k.what;
        EXPECT_FALSE(k.result->has_header("Access-Control-Allow-Credentials")) << k.what;
    }
    // A page's script can see Retry-After on an answer from another origin only when the header is
    // listed here.
    EXPECT_EQ(cases[1].result->get_header_value("Access-Control-Expose-Headers"), "Retry-After");
    EXPECT_EQ(json_lines(cases[2].result->body).size(), 1u);

    // Preflights: each path names its own methods; nothing is published or counted as a message.
    const httplib::Headers preflight = {{"Origin", "http://127.0.0.1:8000"},
                                        {"Access-Control-Request-Method", "POST"},
                                        {"Access-Control-Request-Headers", "content-type"}};
    struct Preflight {
        std::string path;
        int status;
        const char* methods;
    };
    // The only publish allowed was used up above, so a 204 for the publish path also shows that
    // preflights are not charged to that limit.
    const Preflight preflights[] = {
        {publish, 204, "POST"},
        {"/" + kTopic + "/json", 204, "GET, HEAD"},
        {"/a/b/c", 404, ""},
    };
    for (const Preflight& f : preflights) {
        auto r = c.Options(f.path, preflight);
        ASSERT_EQ(status_of(r), f.status) << f.path;
        EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "*") << f.path;
        // A header that is absent reads as an empty string, which is what the unknown path's row
        // expects.
        EXPECT_EQ(r->get_header_value("Access-Control-Allow-Methods"), f.methods) << f.path;
        if (f.status == 204) {
            EXPECT_EQ(r->get_header_value("Access-Control-Allow-Headers"), "Content-Type") << f.path;
            EXPECT_EQ(r->body, "") << f.path;
        }
    }
    auto read = c.Get(kReadPath);
    ASSERT_EQ(status_of(read), 200);
    EXPECT_EQ(json_lines(read->body).size(), 1u) << "only the first publish was stored";
}

TEST(PubsubService, PublishesBeyondTheBurstGet429WithRetryAfter) {
    PubsubProcess p;
    httplib::Client c = p.client();
    const auto start = std::chrono::steady_clock::now();
    int accepted = 0;
    std::optional<httplib::Response> refused;
    // Stops at the first refusal. With a burst of 20 and one more every 2 s, all 40 could pass
    // only if the loop took about 40 s.
    for (int i = 0; i < 40 && !refused; ++i) {
        auto r = c.Post("/" + kTopic, "m" + std::to_string(i), "text/plain");
        ASSERT_TRUE(r);
        if (r->status == 429) {
            // Copied, because the result it belongs to ends with this round of the loop.
            refused = *r;
        } else {
            ASSERT_EQ(r->status, 200);
            ++accepted;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(refused) << "40 publishes in " << seconds << " s were all taken";
    // The burst of 20, and what the bucket refilled meanwhile (0.5 a second).
    EXPECT_GE(accepted, 20);
    // The bound follows the time actually spent: after 3 s it is 20 + 1 + 1 = 22, where the last 1
    // covers the part of a request that the cast cuts off.
    EXPECT_LE(accepted, 20 + static_cast<int>(seconds * 0.5) + 1);
    const std::string retry = refused->get_header_value("Retry-After");
    ASSERT_FALSE(retry.empty());
    EXPECT_GE(std::atoi(retry.c_str()), 1);
    // A whole request comes back in 2 s, so no wait can be longer than that.
    EXPECT_LE(std::atoi(retry.c_str()), 2);
    // Reading is counted apart, and the refused publish stored nothing.
    auto read = c.Get(kReadPath);
    ASSERT_EQ(status_of(read), 200);
    // Counting the stored messages shows that every 200 was kept and the 429 was not.
    EXPECT_EQ(json_lines(read->body).size(), static_cast<size_t>(accepted));
}

TEST(PubsubService, ReadsHaveALimitOfTheirOwn) {
    // At 0.01 a second a read comes back after 100 s, so the sixth one cannot slip through on a
    // slow machine.
    PubsubProcess p({"--read-burst", "5", "--read-refill", "0.01"});
    httplib::Client c = p.client();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(status_of(c.Get(kReadPath)), 200) << i;
    auto over = c.Get(kReadPath);
    ASSERT_EQ(status_of(over), 429);
    EXPECT_FALSE(over->get_header_value("Retry-After").empty());
    // Publishing still goes through.
    EXPECT_EQ(status_of(c.Post("/" + kTopic, "Sketch:0A1B2C:pvp", "text/plain")), 200);
}

TEST(PubsubService, OptionsBoundTheBoard) {
    // Each bound is set low enough to be reached with a few requests: two topics, three messages
    // in each, ten bytes in a message.
    PubsubProcess p({"--max-topics", "2", "--topic-messages", "3", "--message-bytes", "10"});
    httplib::Client c = p.client();
    ASSERT_EQ(status_of(c.Post("/a", "1", "text/plain")), 200);
    ASSERT_EQ(status_of(c.Post("/b", "1", "text/plain")), 200);
    // A third topic finds the board full. That is 503 and not 400, as the name is valid and there
    // may be room later.
    auto full = c.Post("/c", "1", "text/plain");
    ASSERT_EQ(status_of(full), 503);
    EXPECT_TRUE(json::parse(full->body).contains("error"));
    // With the first "1", topic a has now received five messages and keeps the last three: 3, 4
    // and 5. The full board does not stop a topic it already holds.
    for (const char* m : {"2", "3", "4", "5"}) ASSERT_EQ(status_of(c.Post("/a", m, "text/plain")), 200);
    auto read = c.Get("/a/json");
    ASSERT_EQ(status_of(read), 200);
    const std::vector<json> lines = json_lines(read->body);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["message"], "3");
    EXPECT_EQ(lines[2]["message"], "5");
    // Ten bytes fit exactly; the next line sends eleven and is refused.
    EXPECT_EQ(status_of(c.Post("/a", "0123456789", "text/plain")), 200);
    EXPECT_EQ(status_of(c.Post("/a", "0123456789x", "text/plain")), 413);
}

// A body sent in chunks never declares its length up front; it is cut off at
// the message bound all the same, and the service goes on serving.
TEST(PubsubService, ChunkedBodyBeyondTheBoundIsRefused) {
    PubsubProcess p;
    // A plain socket is used so that the chunks can be written out by hand.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    timeval tv{5, 0};
    // Ends the reading loop below even if the server keeps the connection open after it has
    // answered.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(p.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string request = "POST /" + kTopic + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are hexadecimal: 400 is 1024 bytes. Twenty chunks make 20 KiB, far more than the
    // 512 bytes allowed for a message.
    for (int i = 0; i < 20; ++i) request += "400\r\n" + std::string(1024, 'c') + "\r\n";
    request += "0\r\n\r\n";
    // The server may stop reading early; what it took is enough.
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test program.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
    close(fd);
    // rfind with position 0 matches only at the start, so this tests how the answer begins.
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 200);

    // A new connection shows that the service still answers after cutting the other one off.
    httplib::Client c = p.client();
    auto read = c.Get(kReadPath);
    ASSERT_EQ(status_of(read), 200);
    EXPECT_EQ(read->body, "");
}

// A request head beyond the request bound is not served (the connection is
// closed or refused with 4xx), and nothing of it is kept.
TEST(PubsubService, OversizedRequestHeadsAreCutOff) {
    PubsubProcess p;
    httplib::Client c = p.client();
    // 20 KiB is sent in turn as a path, as a header of a read and as a header of a publish.
    const std::string big(20 * 1024, 'a');
    const int long_path = status_of(c.Get("/" + big + "/json"));
    // Either outcome will do: -1 when the connection was closed without an answer, or a 4xx
    // status.
    EXPECT_TRUE(long_path == -1 || (long_path >= 400 && long_path < 500)) << long_path;
    const int long_header = status_of(c.Get(kReadPath, httplib::Headers{{"X-Padding", big}}));
    EXPECT_TRUE(long_header == -1 || (long_header >= 400 && long_header < 500)) << long_header;
    // The path and the body are valid here, so only the oversized head keeps "x" from being
    // published; the read at the end looks for it.
    const int long_publish_head = status_of(c.Post("/" + kTopic, httplib::Headers{{"X-Padding", big}}, "x", "text/plain"));
    EXPECT_TRUE(long_publish_head == -1 || (long_publish_head >= 400 && long_publish_head < 500)) << long_publish_head;
    auto read = c.Get(kReadPath);
    ASSERT_EQ(status_of(read), 200);
    EXPECT_EQ(read->body, "");
}

TEST(PubsubService, LogsOneLinePerRequestWithoutTheMessage) {
    PubsubProcess p;
    httplib::Client c = p.client();
    ASSERT_EQ(status_of(c.Post("/" + kTopic, "Sketch:SECRETCODE:pvp", "text/plain")), 200);
    ASSERT_EQ(status_of(c.Get(kReadPath)), 200);
    // 300 letters are too long for a topic name, hence 400, and long enough to show how the log
    // shortens a path.
    ASSERT_EQ(status_of(c.Get("/" + std::string(300, 'x') + "/json")), 400);
    // The line break and blanks in this path would add a line of their own to the log if they were
    // written as they are.
    ASSERT_EQ(status_of(c.Get("/a\n[pubsub] GET forged 200/json")), 400);
    ASSERT_EQ(p.stop(), 0);  // the log is complete once the program has ended
    const std::string log = p.log();
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The query is left out of the logged path. A long path is cut to 100 characters, the slash
    // and 99 letters, with dots after it. Line breaks and blanks are logged as %0A and %20, so
    // each request stays on one line.
    const std::vector<std::string> expected = {
        "[pubsub] POST /" + kTopic + " 200",
        "[pubsub] GET /" + kTopic + "/json 200",
        "[pubsub] GET /" + std::string(99, 'x') + "... 400",
        "[pubsub] GET /a%0A[pubsub]%20GET%20forged%20200/json 400",
    };
    EXPECT_EQ(lines, expected) << log;
    EXPECT_EQ(log.find("SECRETCODE"), std::string::npos) << log;
}

TEST(PubsubService, StopSignalsEndItCleanly) {
    for (int sig : {SIGTERM, SIGINT}) {
        PubsubProcess p;
        ASSERT_GT(p.port(), 0);
        httplib::Client c = p.client();
        ASSERT_EQ(status_of(c.Post("/" + kTopic, "x", "text/plain")), 200);
        // A status of 0 means that the program handled the signal and ended by itself; had the
        // signal killed it, stop() would give 143 for SIGTERM or 130 for SIGINT.
        EXPECT_EQ(p.stop(sig), 0) << "signal " << sig;
    }
}

TEST(PubsubService, RefusesBadArguments) {
    TempDir dir;
    // Each row has one fault: a value that is no number, out of range, zero or only partly a
    // number, a missing value, a certificate without its key, or an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "x"},
        {"--port", "70000"},
        {"--port"},
        {"--cert", dir.file("cert.pem")},  // without --key
        {"--topic-messages", "0"},
        {"--max-topics", "-1"},
        {"--publish-refill", "0"},
        {"--read-burst", "nan"},
        {"--keep-seconds", "10x"},
        {"--no-such-option", "1"},
    };
    for (const std::vector<std::string>& extra : cases) {
        std::vector<std::string> args = {std::string(INKCLASH_BINARY_DIR) + "/inkclash-pubsub"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Spawned s = spawn_server(args, dir.file("log"));
        ASSERT_GT(s.pid, 0);
        int status = 0;
        // Waits without a time limit, since the program is expected to end by itself.
        // spawn_server() only hands over the process id, so it has to be waited for here.
        ASSERT_EQ(waitpid(s.pid, &status, 0), s.pid);
        // Status 2 stands for a wrong command line; certificate files that cannot be read give 1,
        // as the last test shows.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << extra[0];
        // No URL may be printed before the arguments have been accepted, as a caller takes the
        // first line as the sign that the service is up.
        EXPECT_EQ(s.first_line, "") << extra[0];
        std::ifstream in(dir.file("log"));
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_NE(ss.str().find("usage: inkclash-pubsub"), std::string::npos) << extra[0];
    }
}

TEST(PubsubService, ServesHttpsWithACertificate) {
    TempDir certs;
    ASSERT_TRUE(run_command("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                            " -subj '/CN=127.0.0.1' -addext 'subjectAltName=IP:127.0.0.1'"
                            " -keyout '" + certs.file("key.pem") + "' -out '" + certs.file("cert.pem") +
                            "' 2>/dev/null"));
    PubsubProcess p({"--cert", certs.file("cert.pem"), "--key", certs.file("key.pem")});
    ASSERT_GT(p.port(), 0);
    EXPECT_EQ(p.url(), "https://127.0.0.1:" + std::to_string(p.port()));

    httplib::SSLClient tls("127.0.0.1", p.port());
    // The client gets only this certificate to trust and verification is switched on, so a 200
    // shows that the server really presented it.
    tls.set_ca_cert_path(certs.file("cert.pem"));
    tls.enable_server_certificate_verification(true);
    tls.set_connection_timeout(5);
    tls.set_read_timeout(5);
    ASSERT_EQ(status_of(tls.Post("/" + kTopic, "Sketch:0A1B2C:pvp", "text/plain")), 200);
    auto read = tls.Get(kReadPath);
    ASSERT_EQ(status_of(read), 200);
    const std::vector<json> lines = json_lines(read->body);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["message"], "Sketch:0A1B2C:pvp");
    // Plain HTTP to the TLS port gets no answer.
    EXPECT_NE(status_of(p.client().Get(kReadPath)), 200);
}

TEST(PubsubService, MissingCertificateFilesStopItAtStart) {
    TempDir dir;
    // The arguments are well formed and only the files are missing, so the program gets past its
    // command line and fails while loading them.
    const Spawned s = spawn_server({std::string(INKCLASH_BINARY_DIR) + "/inkclash-pubsub", "--port", "0", "--cert",
                                    dir.file("none.pem"), "--key", dir.file("none.key")},
                                   dir.file("log"));
    ASSERT_GT(s.pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(s.pid, &status, 0), s.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    // With no address printed, a caller cannot mistake the failed start for a running service.
    EXPECT_EQ(s.first_line, "");
}

}  // namespace
