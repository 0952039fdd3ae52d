// The notice board on NATS JetStream: two inkclash-pubsub processes on one
// real nats-server serve the same topics under the same bounds as one
// process keeping them itself.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "relay_test_support.h"

namespace {

using nlohmann::json;
using relay_test::NatsServer;

// The real inkclash-pubsub on 127.0.0.1, port 0, keeping its topics on NATS.
class PubsubOnNats {
public:
    // Port 0 lets the system pick a free port, so several boards can run at once. The real number
    // is taken from the first line the program prints. A failed start is not asserted here but
    // leaves `port_` at 0, which lets a test expect the failure.
    PubsubOnNats(const std::string& nats_url, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {std::string(INKCLASH_BINARY_DIR) + "/inkclash-pubsub", "--host", "127.0.0.1",
                                         "--port", "0", "--nats", nats_url};
        args.insert(args.end(), extra.begin(), extra.end());
        const lobby_test::Spawned s = lobby_test::spawn_server(std::move(args), dir_.file("pubsub.log"));
        pid_ = s.pid;
        const std::size_t colon = s.first_line.rfind(':');
        if (s.first_line.rfind("http://", 0) == 0 && colon != std::string::npos) {
            port_ = std::atoi(s.first_line.c_str() + colon + 1);
        }
    }
    ~PubsubOnNats() {
        // Without this guard `kill` with -1 would signal every process the user may signal, and
        // with 0 the test's own process group.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // Waits for the process to end so no zombie stays behind. The log directory is a member,
        // so it is destroyed only after this.
        waitpid(pid_, nullptr, 0);
    }
    bool started() const { return port_ > 0; }
    // The timeouts turn a hanging server into an empty result, which `status_of` reports as -1.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }
    // With WNOHANG, `waitpid` returns 0 while the child still runs and its pid once it has ended.
    bool alive() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    std::string log() const {
        std::ifstream in(dir_.file("pubsub.log"));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    lobby_test::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The body holds one JSON object per line. A malformed line throws and fails the test, and a
// request without a response gives an empty list.
std::vector<json> lines_of(const httplib::Result& r) {
    std::vector<json> out;
    if (!r) return out;
    std::istringstream in(r->body);
    std::string line;
    while (std::getline(in, line)) out.push_back(json::parse(line));
    return out;
}

// -1 is no HTTP status, so a lost connection can't match an expected code.
int status_of(const httplib::Result& r) { return r ? r->status : -1; }

TEST(PubsubOnNats, TwoBoardsServeOneTopic) {
    NatsServer nats;
    // A machine where nats-server cannot be started skips the test instead of failing it.
    if (!nats.started()) GTEST_SKIP() << nats.why();
    PubsubOnNats one(nats.url()), two(nats.url());
    ASSERT_TRUE(one.started()) << one.log();
    ASSERT_TRUE(two.started()) << two.log();
    httplib::Client a = one.client(), b = two.client();

    const auto first = a.Post("/matchmaking", "Sketch:0A1B2C:pvp", "text/plain");
    ASSERT_EQ(status_of(first), 200);
    const json stored = json::parse(first->body);
    EXPECT_EQ(stored["message"], "Sketch:0A1B2C:pvp");
    EXPECT_EQ(stored["event"], "message");
    ASSERT_EQ(status_of(b.Post("/matchmaking", "Blot:0A1B2D:coop", "text/plain")), 200);
    // A message on another topic, which must not appear in the reads below.
    ASSERT_EQ(status_of(a.Post("/other", "elsewhere", "text/plain")), 200);

    // Each board published one of the two messages, so reading both from either side shows that
    // the topic is shared and has one order.
    for (httplib::Client* c : {&a, &b}) {
        const auto read = c->Get("/matchmaking/json?poll=1&since=45s");
        ASSERT_EQ(status_of(read), 200);
        const std::vector<json> lines = lines_of(read);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0]["message"], "Sketch:0A1B2C:pvp");
        EXPECT_EQ(lines[1]["message"], "Blot:0A1B2D:coop");
        EXPECT_EQ(lines[0]["id"], stored["id"]);
        // Ids are text holding a number, and they must rise in publishing order even across
        // processes.
        EXPECT_GT(lines[1]["id"].get<long long>(), lines[0]["id"].get<long long>());
        EXPECT_LE(std::abs(lines[0]["time"].get<long long>() - stored["time"].get<long long>()), 1);
    }
    // Reading a topic nobody has written to is not an error but an empty answer.
    const auto nobody = b.Get("/never_published/json");
    ASSERT_EQ(status_of(nobody), 200);
    EXPECT_TRUE(nobody->body.empty());
}

TEST(PubsubOnNats, TheBoundsHoldAcrossProcesses) {
    NatsServer nats;
    if (!nats.started()) GTEST_SKIP() << nats.why();
    const std::vector<std::string> limits = {"--max-topics", "2", "--topic-messages", "3", "--message-bytes", "10"};
    PubsubOnNats one(nats.url(), limits), two(nats.url(), limits);
    ASSERT_TRUE(one.started() && two.started());
    httplib::Client a = one.client(), b = two.client();
    ASSERT_EQ(status_of(a.Post("/a", "1", "text/plain")), 200);
    ASSERT_EQ(status_of(b.Post("/b", "1", "text/plain")), 200);
    // This process has published only to /a itself. The refusal shows that /b, created through the
    // other one, counts towards the limit of 2.
    EXPECT_EQ(status_of(a.Post("/c", "1", "text/plain")), 503);  // a third topic
    // With the "1" from above, /a receives five messages, and a limit of 3 leaves "3", "4" and
    // "5". They are written through one board and read through the other.
    for (const char* m : {"2", "3", "4", "5"}) ASSERT_EQ(status_of(b.Post("/a", m, "text/plain")), 200);
    const std::vector<json> lines = lines_of(a.Get("/a/json"));
    ASSERT_EQ(lines.size(), 3u);  // the newest three
    EXPECT_EQ(lines[0]["message"], "3");
    EXPECT_EQ(lines[2]["message"], "5");
    // Exactly 10 bytes still fit, and the eleventh is refused.
    EXPECT_EQ(status_of(a.Post("/a", "0123456789", "text/plain")), 200);
    EXPECT_EQ(status_of(a.Post("/a", "0123456789x", "text/plain")), 413);
    // The topic limit is already reached, so 400 instead of 503 shows that the name is checked
    // first.
    EXPECT_EQ(status_of(a.Post("/bad.topic", "1", "text/plain")), 400);
    // A lone 0xFF byte is never valid UTF-8.
    EXPECT_EQ(status_of(a.Post("/a", "\xff", "text/plain")), 400);
    EXPECT_EQ(status_of(a.Get("/a/json?since=soon")), 400);
}

TEST(PubsubOnNats, OldMessagesGo) {
    NatsServer nats;
    if (!nats.started()) GTEST_SKIP() << nats.why();
    PubsubOnNats one(nats.url(), {"--keep-seconds", "1"});
    ASSERT_TRUE(one.started());
    httplib::Client a = one.client();
    ASSERT_EQ(status_of(a.Post("/m", "soon gone", "text/plain")), 200);
    EXPECT_EQ(lines_of(a.Get("/m/json")).size(), 1u);
    // Well past the one second messages are kept, which leaves 1.5 seconds for the removal to
    // happen.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(lines_of(a.Get("/m/json")).empty());
}

TEST(PubsubOnNats, WithoutNatsItAnswersTryLaterAndServesOn) {
    NatsServer nats;
    if (!nats.started()) GTEST_SKIP() << nats.why();
    PubsubOnNats one(nats.url());
    ASSERT_TRUE(one.started());
    // Stopped only after the board has started, since a board does not start without its NATS
    // server.
    nats.stop();
    httplib::Client a = one.client();
    const auto publish = a.Post("/m", "hello", "text/plain");
    ASSERT_EQ(status_of(publish), 503);
    EXPECT_EQ(publish->get_header_value("Retry-After"), "1");
    EXPECT_EQ(status_of(a.Get("/m/json")), 503);
    EXPECT_TRUE(one.alive());
    // The text of a message must not end up in the log, even when publishing it fails.
    EXPECT_EQ(one.log().find("hello"), std::string::npos);
}

TEST(PubsubOnNats, DoesNotStartWithoutItsNatsServer) {
    // Nothing listens on this port, so the test needs no nats-server and is never skipped.
    PubsubOnNats one("nats://127.0.0.1:" + std::to_string(lobby_test::unused_port()));
    EXPECT_FALSE(one.started());
    EXPECT_NE(one.log().find("cannot reach NATS"), std::string::npos) << one.log();
}

}  // namespace
