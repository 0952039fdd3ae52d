/*
 * Talks to the admin listener over real loopback sockets and checks its replies, what it queues,
 * and how it gets past bad or silent clients. Each fixture test starts a listener of its own and
 * empties the shared queue first. exchange() plays one client's whole visit, from connecting to
 * the server's close, after which a test can take the queued commands without waiting.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "devconsole/admin_console.h"
#include "inherited_sockets.h"

using devconsole::_admin_cmd_queue;

namespace {

int connect_to(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the pieces (pausing between them), then reads until the server closes.
std::string exchange(int port, const std::vector<std::string>& pieces, int pause_ms = 0, bool half_close = false) {
    // An EXPECT does not leave the function, and an ASSERT cannot be used in one that returns a
    // string, hence the separate return below.
    int fd = connect_to(port);
    EXPECT_GE(fd, 0);
    if (fd < 0) return "<no connection>";
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        ::send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
    }
    // Ends only the sending side: the listener sees the end of input while the reply can still
    // come back.
    if (half_close) ::shutdown(fd, SHUT_WR);
    std::string got;
    char buf[512];
    for (;;) {
        // Each wait is limited to 8 seconds, well above the listener's 2-second time-out. A server
        // that never closes then fails the comparison with a readable text, and the test does not
        // hang.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 8000) <= 0) {
            got += "<server kept the connection open>";
            break;
        }
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // An orderly close and a reset connection both end the reading. A reset can happen when a
        // server closes with some of the input still unread.
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
}

class AdminListener : public testing::Test {
protected:
    void SetUp() override {
        _admin_cmd_queue().clear();
        port = devconsole::start_admin_listener(0);
        ASSERT_GT(port, 0);
    }
    int port = 0;
};

// Compared character for character, spaces and line feed included, so a change of the reported
// version needs a change here.
const char* kPingReply = "{\"ok\": true, \"version\": \"1.0.52\"}\n";

}  // namespace

TEST_F(AdminListener, PingAnswersTheVersionAndQueuesNothing) {
    EXPECT_EQ(exchange(port, {"{\"cmd\": \"ping\"}\n"}), kPingReply);
    EXPECT_EQ(_admin_cmd_queue().size(), 0u);
}

TEST_F(AdminListener, CommandsAreQueuedInOrderWithWholeNumberValues) {
    struct Case {
        std::string line;
        std::string cmd;
        long long value;
    };
    // Fractions are cut toward zero, 2.9 to 2 and -2.9 to -2, and numbers in quotes are accepted
    // with spaces around them. Arrays, true and text that is no number give 0 and the command is
    // still queued. 1e300 stops at 9 * 10^18, just under the largest long long.
    const std::vector<Case> cases = {
        {"{\"cmd\": \"ap_level_add\", \"value\": 50}", "ap_level_add", 50},
        {"{\"cmd\": \"add_kills\", \"value\": 2.9}", "add_kills", 2},
        {"{\"cmd\": \"add_kills\", \"value\": -2.9}", "add_kills", -2},
        {"{\"cmd\": \"add_dust\", \"value\": \"7\"}", "add_dust", 7},
        {"{\"cmd\": \"add_dust\", \"value\": \" 3.5 \"}", "add_dust", 3},
        {"{\"cmd\": \"add_dust\", \"value\": \"lots\"}", "add_dust", 0},  // not a number: 0
        {"{\"cmd\": \"add_dust\", \"value\": [1]}", "add_dust", 0},
        {"{\"cmd\": \"add_dust\", \"value\": true}", "add_dust", 0},
        {"{\"cmd\": \"add_dust\", \"value\": 1e300}", "add_dust", 9000000000000000000LL},
        {"{\"cmd\": \"heal\"}", "heal", 0},
        {"{\"value\": 4}", "", 4},  // missing cmd is "", dropped later by the frame step
        {"  {\"cmd\": \"unlock_all\"}  \r\n", "unlock_all", 0},
    };
    // The last case brings its own line ending, so that the carriage return before it is tested
    // too.
    for (const Case& c : cases) {
        std::string line = c.line.back() == '\n' ? c.line : c.line + "\n";
        EXPECT_EQ(exchange(port, {line}), "{\"ok\": true}\n") << c.line;
    }
    // All the lines are sent before any command is taken, so the loop below also proves first in,
    // first out across connections.
    ASSERT_EQ(_admin_cmd_queue().size(), cases.size());
    for (const Case& c : cases) {
        auto got = _admin_cmd_queue().take();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->cmd, c.cmd) << c.line;
        EXPECT_EQ(got->value, c.value) << c.line;
    }
}

TEST_F(AdminListener, TheVirtualPadCommandsCarryANameAndAPadNumber) {
    struct Case {
        std::string line;
        std::string name;
        long long pad;
    };
    // Pad numbers follow the same rules as values: "2" gives 2, 1.9 gives 1, and an array or a
    // missing field gives 0. A bad name becomes empty without the command being refused.
    const std::vector<Case> cases = {
        {R"({"cmd": "pad_axis", "name": "leftx", "value": 32767, "pad": 1})", "leftx", 1},
        {R"({"cmd": "pad_button", "name": "a", "value": 1})", "a", 0},
        {R"({"cmd": "pad_button", "name": 7, "pad": "2"})", "", 2},        // a name that is no text: none
        {R"({"cmd": "pad_button", "name": ["a"], "pad": [1]})", "", 0},
        {"{\"cmd\": \"pad_axis\", \"name\": \"" + std::string(33, 'x') + "\"}", "", 0},  // too long: none
        {R"({"cmd": "pad_detach", "pad": 1.9})", "", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(exchange(port, {c.line + "\n"}), "{\"ok\": true}\n") << c.line;
    for (const Case& c : cases) {
        auto got = _admin_cmd_queue().take();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->name, c.name) << c.line;
        EXPECT_EQ(got->pad, c.pad) << c.line;
    }
}

TEST_F(AdminListener, ACommandSplitAcrossTwoSendsIsReadWhole) {
    // The 300 ms pause makes it likely that the halves arrive in separate reads, and stays well
    // within the 2-second time-out.
    EXPECT_EQ(exchange(port, {"{\"cmd\": \"ap_le", "vel_add\", \"value\": 5}\n"}, 300), "{\"ok\": true}\n");
    auto got = _admin_cmd_queue().take();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->cmd, "ap_level_add");
    EXPECT_EQ(got->value, 5);
}

TEST_F(AdminListener, ACommandWithoutLineFeedIsReadWhenThePeerCloses) {
    // No line feed is sent, so the closed sending side is all that marks the end of the command.
    EXPECT_EQ(exchange(port, {"{\"cmd\": \"heal\"}"}, 0, true), "{\"ok\": true}\n");
    EXPECT_EQ(_admin_cmd_queue().size(), 1u);
}

TEST_F(AdminListener, BadInputIsClosedWithoutReplyAndTheNextClientIsServed) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        bool half_close;
    };
    // Two documents in one send are refused as a whole, so not even the first heal is queued. The
    // bytes c0 af are a two-byte form of the slash, which UTF-8 forbids. The long case is 70 *
    // 1024 = 71680 bytes on a connection left open for sending.
    const std::vector<Case> cases = {
        {"nothing", {}, true},
        {"not UTF-8", {std::string("{\"cmd\": \"he\xff\xfe\"}\n")}, false},
        {"overlong UTF-8", {std::string("{\"cmd\": \"\xc0\xaf\"}\n")}, false},
        {"two documents", {"{\"cmd\": \"heal\"}\n{\"cmd\": \"heal\"}\n"}, false},
        {"not JSON", {"heal please\n"}, false},
        {"an array", {"[\"heal\"]\n"}, false},
        {"a number", {"42\n"}, false},
        {"blank line", {"   \n"}, false},
        {"too long without a line feed", {std::string(70 * 1024, 'x')}, false},
    };
    for (const Case& c : cases) {
        // An empty result also proves the close, since a connection left open would add its own
        // text after 8 seconds.
        EXPECT_EQ(exchange(port, c.pieces, 0, c.half_close), "") << c.what;
        EXPECT_EQ(_admin_cmd_queue().size(), 0u) << c.what;
        EXPECT_EQ(exchange(port, {"{\"cmd\": \"ping\"}\n"}), kPingReply) << "after " << c.what;
    }
}

TEST_F(AdminListener, AStalledClientIsDroppedAndTheNextIsServed) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    std::string part = "{\"cmd\": \"heal\"";
    ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
    // The listener gives up after its 2-second receive time-out and closes.
    pollfd p{fd, POLLIN, 0};
    // The wait of 6 seconds leaves room above the time-out. A close makes the socket readable, and
    // the recv below then returns 0.
    ASSERT_EQ(::poll(&p, 1, 6000), 1);
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0) << "closed without a reply";
    ::close(fd);
    EXPECT_EQ(_admin_cmd_queue().size(), 0u);
    EXPECT_EQ(exchange(port, {"{\"cmd\": \"ping\"}\n"}), kPingReply);
}

TEST_F(AdminListener, ALaunchedProgramInheritsNeitherTheListenerNorAConnection) {
    const auto before = sockets_a_launched_program_inherits();
    // The listener of this test is up already: start one more after the baseline.
    const int second = devconsole::start_admin_listener(0);
    ASSERT_GT(second, 0);
    // A client that has connected and not yet sent its line: the listener is
    // holding the accepted connection while it waits.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The close-on-exec flag on this client keeps its own end out of the sockets counted below.
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(second));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // connect() can succeed before the listener has accepted, so give it time to hold the
    // connection before looking.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        // The check itself: a socket made without the flag is seen.
        int plain = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(plain, 0);
        EXPECT_EQ(new_sockets(before, sockets_a_launched_program_inherits()).size(), 1u);
        ::close(plain);
    }
    // With the plain socket closed again, neither the second listener nor its accepted connection
    // may remain. Joining the list into text makes a failure name the sockets found.
    EXPECT_EQ(joined(new_sockets(before, sockets_a_launched_program_inherits())), "");
    ::close(fd);
}

TEST(AdminConsoleSetting, OffUnlessTheSettingIsOne) {
    ::unsetenv("INKCLASH_DEV_CONSOLE");
    EXPECT_FALSE(devconsole::_start_admin_server());
    ::setenv("INKCLASH_DEV_CONSOLE", "yes", 1);
    // Having the variable set is not enough: a word such as "yes" must leave the console off, and
    // the running flag untouched.
    EXPECT_FALSE(devconsole::_start_admin_server());
    EXPECT_FALSE(devconsole::_admin_sock_running);
    ::unsetenv("INKCLASH_DEV_CONSOLE");
}
