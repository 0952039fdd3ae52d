// The real inkclash-lobby under abuse: what one serial, one address or one
// slow connection can take is bounded, while honest play is never cut. Every
// flood here is bounded in count and time; tests that need a limit to show
// quickly start the server with a smaller one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "lobby_test_support.h"
#include "online/lobby_client.h"

using namespace lobby_test;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Serials stay distinct for i from 0 to 9999: 123 gives IC-L1M1-0123-ZZ23, 17 characters, well
// inside the buffer. Tests use separate number ranges to get separate installations.
std::string serial_for(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "IC-L1M1-%04d-ZZ%02d", i, i % 100);
    return buf;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Counts copies, not bytes: twenty copies of a two-byte character make a string of 40 bytes.
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A plain TCP connection to the server, for what no HTTP client would do.
class RawConnection {
public:
    // A failed connect is only recorded, since a constructor cannot use ASSERT; callers check
    // connected() or the result of their first send. The object owns its descriptor and the
    // destructor closes it, so tests keep lists of these behind unique_ptr instead of copying
    // them.
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    bool send_text(const std::string& text) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error; without it SIGPIPE would end
        // the whole test program. A short send counts as a failure too.
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // Reads what arrives until the server closes or `limit` passes; true when it closed.
    bool read_until_closed(std::chrono::milliseconds limit, std::string* got = nullptr) {
        // The deadline is fixed once, so a server that keeps sending a little at a time cannot
        // stretch the wait beyond the limit.
        auto until = Clock::now() + limit;
        char buf[4096];
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the deadline check above, which alone
            // decides when to give up.
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;  // closed or reset
            if (got) got->append(buf, static_cast<size_t>(n));
        }
    }
    // True when the server has closed the connection (nothing waits).
    bool closed_now() {
        // A zero timeout makes this a pure check that never waits, so one thread can go round many
        // connections with it.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char c;
        // Peeking leaves a waiting byte in place for a later read. Unread data therefore makes the
        // connection count as open, even if the server closed it after sending.
        return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class LobbyLimits : public ::testing::Test {
protected:
    void SetUp() override { test_answers()->drain(); }
    void TearDown() override { EXPECT_EQ(test_answers()->size(), 0u) << "a test left answers queued"; }

    void start(std::vector<std::string> args = {}) {
        server_.emplace(dir_.file("lobby.db"), std::move(args));
        ASSERT_TRUE(server_->started()) << server_->log();
        env_.emplace("INKCLASH_LOBBY_URL", server_->url());
    }
    httplib::Client raw() {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(10, 0);
        return c;
    }
    httplib::Result post(httplib::Client& c, const std::string& action, const json& body) {
        return c.Post(("/lobby?action=" + action).c_str(), body.dump(), "application/json");
    }
    double balance(const std::string& serial) {
        double d = -1;
        lobby_worker::get_dust(*test_answers(), serial, [&](double v, std::vector<std::string>) { d = v; });
        test_answers()->drain();
        return d;
    }
    std::vector<LeaderboardEntry> leaderboard() {
        test_board().replace({});
        fetch_leaderboard_async(test_board());
        return *test_board().get();
    }

    TempDir dir_;
    std::optional<LobbyProcess> server_;
    std::optional<EnvVar> env_;
};

}  // namespace

TEST_F(LobbyLimits, AnAwardFloodFromOneSerialEndsAtTheBucket) {
    start();
    const std::string serial = serial_for(1);
    auto c = raw();
    int granted = 0, refused = 0;
    // Forty awards of 10 ask for 400 units, twice what the default bucket holds, so half of them
    // have to be refused. The loop must end before the 20 s in which one more award would be
    // refilled.
    for (int i = 0; i < 40; ++i) {
        auto res = post(c, "add_dust", {{"serial", serial}, {"amount", 10.0}});
        ASSERT_TRUE(res);
        if (res->status == 200) {
            ++granted;
            continue;
        }
        ++refused;
        EXPECT_EQ(res->status, 429);
        EXPECT_EQ(json::parse(res->body), (json{{"ok", false}, {"error", "Too many awards"}}));
    }
    // 200 units hold twenty awards of 10; refilling one more takes 20 s.
    EXPECT_EQ(granted, 20);
    EXPECT_EQ(refused, 20);
    EXPECT_DOUBLE_EQ(balance(serial), 200.0) << "a refused award changes nothing";

    // Another installation's bucket is its own.
    auto other = post(c, "add_dust", {{"serial", serial_for(2)}, {"amount", 10.0}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
}

TEST_F(LobbyLimits, HonestMatchAwardsAllLandAndTheBucketRefills) {
    // A fast refill shows a second match landing whole without waiting minutes.
    start({"--award-refill", "200"});
    const std::string serial = serial_for(3);
    int landed = 0;
    double last = -1;
    auto play_match = [&] {
        // The most one match pays: 60 kills at 0.5 and 9 level-ups at 10.
        for (int kill = 1; kill <= 60; ++kill) {
            lobby_worker::add_dust(*test_answers(), serial, 0.5, [&](double d) {
                ++landed;
                last = d;
            });
            if (kill % 6 == 0 && kill / 6 <= 9) {
                lobby_worker::add_dust(*test_answers(), serial, 10.0, [&](double d) {
                    ++landed;
                    last = d;
                });
            }
        }
        test_answers()->drain();
    };
    play_match();
    EXPECT_EQ(landed, 69);
    EXPECT_DOUBLE_EQ(last, 120.0);
    std::this_thread::sleep_for(1100ms);
    play_match();
    EXPECT_EQ(landed, 138);
    EXPECT_DOUBLE_EQ(last, 240.0);
}

TEST_F(LobbyLimits, TheAwardBucketIsKeptAcrossRestarts) {
    start({"--award-bucket", "30"});
    const std::string serial = serial_for(4);
    auto c = raw();
    // Three awards of 10 empty the bucket of 30 exactly. The refill stays at its default of 0.5 a
    // second, so the restart has to finish well within 20 s for the fourth award to be refused.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(post(c, "add_dust", {{"serial", serial}, {"amount", 10.0}})->status, 200);
    ASSERT_EQ(server_->stop(), 0);
    start({"--award-bucket", "30"});
    auto again = raw();
    auto res = post(again, "add_dust", {{"serial", serial}, {"amount", 10.0}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 429) << "a restart does not refill the bucket";
}

TEST_F(LobbyLimits, RequestsFromOneAddressAreBoundedAndRefill) {
    start({"--address-burst", "20", "--address-refill", "2"});
    auto c = raw();
    const auto t0 = Clock::now();
    int ok = 0, refused = 0;
    for (int i = 0; i < 60; ++i) {
        auto res = c.Get("/lobby?action=leaderboard");
        ASSERT_TRUE(res);
        if (res->status == 200) {
            ++ok;
            continue;
        }
        ++refused;
        ASSERT_EQ(res->status, 429);
        EXPECT_EQ(json::parse(res->body), (json{{"ok", false}, {"error", "Too many requests"}}));
        // A missing header reads as an empty string, which atoi turns into 0, so this fails for an
        // absent Retry-After as well as for a zero one.
        EXPECT_GE(std::atoi(res->get_header_value("Retry-After").c_str()), 1);
    }
    const double elapsed = seconds_since(t0);
    EXPECT_GE(ok, 20);
    // The bound follows the time really taken, so a slow machine does not break the test. After
    // 1.5 s it is 20 + 3 + 1 = 24; the extra one covers the fraction that the cast cuts off.
    EXPECT_LE(ok, 20 + static_cast<int>(2 * elapsed) + 1);
    EXPECT_GT(refused, 0);

    // Refused POSTs change nothing, and their unread bodies never turn into
    // a next request on the same connection.
    auto award = post(c, "add_dust", {{"serial", serial_for(5)}, {"amount", 1.0}});
    ASSERT_TRUE(award);
    EXPECT_EQ(award->status, 429);
    // At two a second this brings back about three requests. Two are needed: the leaderboard below
    // and the one that balance() makes.
    std::this_thread::sleep_for(1600ms);
    auto later = c.Get("/lobby?action=leaderboard");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->status, 200) << "the bucket refills";
    EXPECT_DOUBLE_EQ(balance(serial_for(5)), 0.0);
}

TEST_F(LobbyLimits, AnAddressBringsAtMostTwentyNewSerialsAnHour) {
    start();
    auto c = raw();
    // Twenty new serials use up the hour's default allowance exactly, and each must really be
    // stored for the count at the end to hold.
    for (int i = 0; i < 20; ++i) {
        auto res = post(c, "add_dust", {{"serial", serial_for(100 + i)}, {"amount", 1.0}});
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << i;
    }
    // Every storing action is refused for a twenty-first serial.
    const std::string fresh = serial_for(200);
    struct Refusal {
        std::string action;
        json body;
    };
    const Refusal refusals[] = {
        {"add_dust", {{"serial", fresh}, {"amount", 1.0}}},
        {"submit_score", {{"serial", fresh}, {"name", "Newbie"}, {"level", 1}, {"kills", 3}}},
        {"sync_profile", {{"serial", fresh}, {"name", "Newbie"}, {"level", 1}}},
    };
    // All three must give the same error, which shows that the limit covers each way of storing
    // something and not just awards.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.action);
        auto res = post(c, r.action, r.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 429);
        EXPECT_EQ(json::parse(res->body), (json{{"ok", false}, {"error", "Too many new serials"}}));
    }
    // Serials the server already keeps go on as before; reading a new one stores nothing.
    auto known = post(c, "add_dust", {{"serial", serial_for(100)}, {"amount", 1.0}});
    ASSERT_TRUE(known);
    EXPECT_EQ(known->status, 200);
    EXPECT_DOUBLE_EQ(balance(fresh), 0.0);
    EXPECT_TRUE(leaderboard().empty());

    // The server is stopped first, so that the file is read in its final state. Opening it
    // read-only keeps the check itself from creating or changing anything.
    ASSERT_EQ(server_->stop(), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dir_.file("lobby.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT count(*) FROM balances) + (SELECT count(*) FROM cloud_profiles)"
                                 " + (SELECT count(*) FROM scores)",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // Rows are added up over the three tables, so a refused action that had stored something in
    // any of them would give 21 or more.
    EXPECT_EQ(sqlite3_column_int(st, 0), 20);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(LobbyLimits, NamesFollowTheProfileScreensRules) {
    start();
    struct Case {
        std::string name;
        bool kept;
    };
    // Some literals are split in two because a hex escape swallows every hex digit that follows:
    // the "abc" after \xAA would become part of the escape. Keep the split when adding a case
    // whose next letter is a to f or a digit.
    const Case cases[] = {
        {"Zoë", true},
        {"ABCDEFGHIJ0123456789", true},                  // 20 characters
        {repeated("\xC3\xA9", 20), true},                // a two-byte character counts once
        {repeated("\xC3\xA9", 21), false},
        {"\xF0\x9F\x8E\xA8 Painter", true},             // outside the basic plane
        {"ABCDEFGHIJ0123456789K", false},                // 21 characters
        {"evil\xE2\x80\xAE" "txt.exe", false},           // U+202E right-to-left override
        {"\xE2\x80\xAA" "abc", false},                   // U+202A
        {"a\xE2\x81\xA6" "b", false},                    // U+2066 isolate
        {"a\xE2\x81\xA9" "b", false},                    // U+2069
        {"in\xE2\x80\x8B" "visible", false},             // U+200B zero width space
        {"a\xE2\x80\x8F" "b", false},                    // U+200F right-to-left mark
        {"a\xE2\x81\xA0" "b", false},                    // U+2060 word joiner
        {"\xEF\xBB\xBF" "bom", false},                   // U+FEFF
        {"next\xC2\x85line", false},                     // U+0085, a C1 control
        {"\x1B[31mred", false},                          // C0 escape
        {"tab\there", false},
        {"del\x7F", false},
        {"", false},
    };
    auto c = raw();
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(json(k.name).dump());
        // Two serials take turns for all the cases, which stays far below the twenty new serials
        // an address may bring, so a refusal here can only be about the name.
        const std::string serial = serial_for(300 + n % 2);
        ++n;
        for (const char* action : {"submit_score", "sync_profile"}) {
            json body = {{"serial", serial}, {"name", k.name}, {"level", 2}, {"kills", n}};
            auto res = post(c, action, body);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, k.kept ? 200 : 400) << action;
            if (!k.kept) {
                EXPECT_EQ(json::parse(res->body)["error"], "Invalid name");
            }
        }
        // Registering a room carries no serial, yet the name has to pass the same rules as in the
        // two stored actions.
        auto reg = post(c, "register", {{"code", "1HGE13E"}, {"name", k.name}, {"mode", "pvp"}});
        ASSERT_TRUE(reg);
        EXPECT_EQ(reg->status, k.kept ? 200 : 400) << "register";
    }
    // Bytes that are not UTF-8 never reach the name checks as text.
    for (const std::string& raw_name : {std::string("\xC0\xAF"), std::string("bad\xFF"), std::string("\xED\xA0\x80")}) {
        // The body is put together as text because json::dump() throws on strings that are not
        // valid UTF-8.
        std::string body = R"({"serial": ")" + serial_for(300) + R"(", "name": ")" + raw_name +
                           R"(", "level": 1, "kills": 1})";
        auto res = c.Post("/lobby?action=submit_score", body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
    }
    // In a raw string the escape stays as six plain characters, so it is the server's JSON parser
    // that meets the unpaired surrogate.
    auto escaped = c.Post("/lobby?action=submit_score",
                          R"({"serial": ")" + serial_for(300) + R"(", "name": "a\ud800", "level": 1, "kills": 1})",
                          "application/json");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->status, 400) << "a lone surrogate";

    for (const LeaderboardEntry& e : leaderboard()) {
        EXPECT_EQ(e.name.find("\xE2\x80\xAE"), std::string::npos);
        // Twenty characters of at most four bytes each in UTF-8 give 80 bytes.
        EXPECT_LE(e.name.size(), 80u);
    }
}

TEST_F(LobbyLimits, ASerialKeepsItsEightMostRecentNamesOnTheLeaderboard) {
    start();
    const std::string serial = serial_for(400);
    // P1 to P8 fill the eight places with 1 to 8 kills, so the next new name must push one out.
    for (int i = 1; i <= 8; ++i) submit_score_async(serial, "P" + std::to_string(i), 1, i);
    submit_score_async(serial, "P1", 1, 50);  // P1 plays again: now P2 is the oldest
    submit_score_async(serial_for(401), "Other", 1, 5);
    submit_score_async(serial, "P9", 1, 9);
    std::vector<std::string> names;
    for (const LeaderboardEntry& e : leaderboard()) names.push_back(e.name);
    // P2 is gone although P1 was submitted first, so recency counts and not the first appearance.
    // The board runs by falling kills; P5 and Other tie at 5, and P5, submitted earlier, is
    // expected ahead. Other belongs to another serial and takes none of the eight places.
    EXPECT_EQ(names, (std::vector<std::string>{"P1", "P9", "P8", "P7", "P6", "P5", "Other", "P4", "P3"}));
}

TEST_F(LobbyLimits, UnknownEquippedItemsAreDroppedAndTheCopyKept) {
    start();
    const std::string serial = serial_for(500);
    for (int i = 0; i < 10; ++i) lobby_worker::add_dust(*test_answers(), serial, 10.0, {});
    int bought = 0;
    lobby_worker::buy_item(*test_answers(), serial, "cursor_hat", [&](double, std::vector<std::string>) { ++bought; }, {});
    test_answers()->drain();
    ASSERT_EQ(bought, 1);

    CloudProfileUpload p;
    p.serial = serial;
    p.name = "Futurist";
    p.level = 9;
    p.kills = 77;
    p.owned_items = {"cursor_hat", "jetpack_3000"};
    p.equipped_items = {"jetpack_3000", "cursor_hat", "cursor_hat", "golden_crown"};
    p.art_data = {{"char", "AAAA"}};
    int stored = 0;
    lobby_worker::sync_profile(*test_answers(), p, [&] { ++stored; });
    test_answers()->drain();
    EXPECT_EQ(stored, 1) << "the copy is kept";

    json got;
    lobby_worker::fetch_profile(*test_answers(), serial, [&](const json& j) { got = j; });
    test_answers()->drain();
    EXPECT_EQ(got["name"], "Futurist");
    EXPECT_EQ(got["level"], 9);
    EXPECT_EQ(got["kills"], 77);
    EXPECT_EQ(got["art_data"], (json{{"char", "AAAA"}}));
    EXPECT_EQ(got["equipped_items"], json::array({"cursor_hat"}));

    ASSERT_EQ(server_->stop(), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dir_.file("lobby.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT data FROM cloud_profiles", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    json kept = json::parse(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(kept["equipped_items"], json::array({"cursor_hat"})) << "unknown ids are not even stored";
}

TEST_F(LobbyLimits, TricklingConnectionsNeverStallOthers) {
    start();
    constexpr int kTricklers = 64;
    const std::string request =
        "GET /lobby?action=get_dust&serial=IC-SL0W-L0R1-S000&t=1 HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < kTricklers; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server_->port()));
        ASSERT_TRUE(slow.back()->connected());
    }
    const auto opened = Clock::now();
    // One byte a second on each, until the server closes it (bounded at 10 s).
    std::vector<double> closed_after(kTricklers, -1);
    std::thread trickle([&] {
        for (size_t byte = 0; byte < request.size() && seconds_since(opened) < 10; ++byte) {
            int open = 0;
            for (int i = 0; i < kTricklers; ++i) {
                if (closed_after[i] >= 0) continue;
                if (slow[i]->closed_now() || !slow[i]->send_text(request.substr(byte, 1))) {
                    closed_after[i] = seconds_since(opened);
                } else {
                    ++open;
                }
            }
            if (open == 0) break;
            std::this_thread::sleep_for(1s);
        }
        for (int i = 0; i < kTricklers; ++i) {
            if (closed_after[i] < 0 && slow[i]->closed_now()) closed_after[i] = seconds_since(opened);
        }
    });

    // Meanwhile 100 ordinary requests, spread over the tricklers' time.
    std::this_thread::sleep_for(500ms);
    int answered = 0;
    double slowest = 0;
    for (int i = 0; i < 100; ++i) {
        auto t0 = Clock::now();
        lobby_worker::get_dust(*test_answers(), "IC-FAST-0000-0001", [&](double, std::vector<std::string>) { ++answered; });
        slowest = std::max(slowest, seconds_since(t0));
        if (slowest >= 1.0) break;  // already failed; no need to wait out the rest
        std::this_thread::sleep_for(30ms);
    }
    test_answers()->drain();
    EXPECT_EQ(answered, 100);
    EXPECT_LT(slowest, 1.0) << "every ordinary request answers within a second";

    trickle.join();
    // Each trickler had 5 s to send its request whole, then was closed.
    for (int i = 0; i < kTricklers; ++i) {
        EXPECT_GE(closed_after[i], 4.0) << i;
        EXPECT_LT(closed_after[i], 7.5) << i;
    }
}

TEST_F(LobbyLimits, ConnectionsBeyondTheBoundsAreClosedAtOnce) {
    struct Case {
        std::vector<std::string> args;
        int held;
    };
    const Case cases[] = {
        {{"--max-connections", "6"}, 6},
        {{"--max-connections-per-address", "4"}, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0]);
        start(k.args);
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < k.held; ++i) {
            held.push_back(std::make_unique<RawConnection>(server_->port()));
            ASSERT_TRUE(held.back()->send_text("GET /lobby?action=leaderboard HTTP/1.1\r\nHost: x\r\n\r\n"));
        }
        // Held connections are served and stay open (keep-alive).
        for (auto& h : held) {
            std::string got;
            // False means that the connection was still open after 300 ms; the answer that arrived
            // meanwhile is kept for the next check.
            EXPECT_FALSE(h->read_until_closed(300ms, &got));
            EXPECT_NE(got.find("200 OK"), std::string::npos) << got;
        }
        RawConnection extra(server_->port());
        ASSERT_TRUE(extra.connected()) << "accepted by the system, then closed by the server";
        // The result is ignored on purpose: the server may already have closed the connection, and
        // then the send can fail.
        extra.send_text("GET /lobby?action=leaderboard HTTP/1.1\r\nHost: x\r\n\r\n");
        std::string got;
        EXPECT_TRUE(extra.read_until_closed(1500ms, &got));
        EXPECT_EQ(got, "") << "closed without an answer";

        held.clear();
        // Gives the server time to notice the closed sockets and free their places before the next
        // client connects.
        std::this_thread::sleep_for(200ms);
        auto c = raw();
        auto res = c.Get("/lobby?action=leaderboard");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << "room again once they are gone";
        server_->stop();
    }
}

TEST_F(LobbyLimits, KeepAliveConnectionsEndAfterTheirRequestsOrIdleTime) {
    start({"--keepalive-requests", "5", "--idle-timeout", "1"});
    RawConnection conn(server_->port());
    std::string all;
    // All five are sent before anything is read, so the server finds them waiting one behind the
    // other.
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(conn.send_text("GET /lobby?action=leaderboard HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    EXPECT_TRUE(conn.read_until_closed(3s, &all)) << "closed after its fifth request";
    size_t answers = 0;
    for (size_t at = all.find("HTTP/1.1 200"); at != std::string::npos; at = all.find("HTTP/1.1 200", at + 1)) {
        ++answers;
    }
    EXPECT_EQ(answers, 5u) << "five pipelined requests, five answers";
    // The idle timeout of 1 s could also end the connection within the 3 s allowed above. This
    // header shows that the server announced the end in an answer.
    EXPECT_NE(all.find("Connection: close"), std::string::npos);

    RawConnection idle(server_->port());
    ASSERT_TRUE(idle.send_text("GET /lobby?action=leaderboard HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto t0 = Clock::now();
    EXPECT_TRUE(idle.read_until_closed(4s));
    // A little under the timeout of 1 s, because the clock starts only after the request was sent.
    EXPECT_GE(seconds_since(t0), 0.8) << "kept open while not idle too long";
}

TEST(LobbyLimitOptions, EveryLimitIsAnOptionWithItsDefault) {
    const std::string exe = std::string(INKCLASH_BINARY_DIR) + "/inkclash-lobby";
    FILE* p = popen(("'" + exe + "' --help 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string help;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) help.append(buf, n);
    // pclose returns a wait status, from which the exit code has to be extracted. Asking for help
    // ends with 2, the same code as a bad value.
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 2);
    const std::pair<const char*, const char*> defaults[] = {
        {"--award-bucket", "200"},          {"--award-refill", "0.5"},        {"--address-burst", "200"},
        {"--address-refill", "50"},         {"--new-serials-per-hour", "20"}, {"--name-chars", "20"},
        {"--names-per-serial", "8"},        {"--request-timeout", "5"},       {"--idle-timeout", "5"},
        {"--keepalive-requests", "100"},    {"--max-connections", "256"},     {"--max-connections-per-address", "128"},
        {"--max-body-bytes", "2097152"},
    };
    for (const auto& [option, value] : defaults) {
        SCOPED_TRACE(option);
        // The space after the name keeps --max-connections from matching
        // --max-connections-per-address.
        size_t at = help.find(std::string(option) + " ");
        ASSERT_NE(at, std::string::npos) << help;
        size_t v = help.find_first_not_of(' ', at + std::strlen(option));
        // The value runs from the first character after the padding to the next space and is
        // compared as text, so 0.5 must be printed in just that form with a space behind it.
        EXPECT_EQ(help.substr(v, help.find(' ', v) - v), value);
    }
    // A bad value stops it before it serves anything.
    for (const char* bad : {"--award-bucket -1", "--max-connections 0", "--idle-timeout abc", "--name-chars 2.5"}) {
        SCOPED_TRACE(bad);
        // The option and its value stand unquoted so that the shell passes them as two arguments;
        // only the path is quoted, in case it contains spaces.
        FILE* q = popen(("'" + exe + "' --port 0 " + bad + " 2>&1").c_str(), "r");
        ASSERT_NE(q, nullptr);
        std::string out;
        while (size_t n = fread(buf, 1, sizeof buf, q)) out.append(buf, n);
        EXPECT_EQ(WEXITSTATUS(pclose(q)), 2);
        EXPECT_NE(out.find("bad value"), std::string::npos) << out;
    }
}
