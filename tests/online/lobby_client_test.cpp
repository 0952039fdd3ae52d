// The lobby client against a small loopback server that records what it gets
// and answers as each test says: what is sent, and what each answer does.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "lobby_test_support.h"
#include "online/lobby_client.h"
#include "platform/http_client.h"

using namespace lobby_test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Points the lobby actions at a recording server through an environment variable and runs most of
// them on the test's own thread. Their answers wait in a shared queue until the test drains it,
// and the callbacks then fill a Results object with counts and values. So a test sets the server's
// answer, calls the action, drains, and just then reads Results. The leaderboard does not use the
// queue: its fetch replaces a shared board, from which readers take snapshots. Tests of the
// threaded starters drain repeatedly until the expected callbacks have run or a time limit passes.
const std::string kSerial = "IC-AB12-CD34-EF56";

httplib::Server::Handler answer(int status, std::string body) {
    // Status and body are captured by value, because the handler is called long after the
    // arguments are gone.
    return [status, body](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/json");
    };
}

// What a worker handed to the frame loop, after the loop ran it.
struct Results {
    int dust_calls = 0;
    // Starts at -1, so that a balance of 0 handed over by a callback can be told from no call at
    // all.
    double dust = -1;
    std::vector<std::string> owned;
    int balance_calls = 0;
    double balance = -1;
    int cloud_calls = 0;
    json cloud;
    int fail_calls = 0;
    std::string fail_text;

    // The callbacks made here and below keep a pointer to this object, so it must stay alive and
    // in place until the queue has been drained.
    DustCallback on_dust() {
        return [this](double d, std::vector<std::string> oi) {
            ++dust_calls;
            dust = d;
            owned = std::move(oi);
        };
    }
    BalanceCallback on_balance() {
        return [this](double d) {
            ++balance_calls;
            balance = d;
        };
    }
    CloudCallback on_cloud() {
        return [this](const json& j) {
            ++cloud_calls;
            cloud = j;
        };
    }
    FailCallback on_fail() {
        return [this](const std::string& e) {
            ++fail_calls;
            fail_text = e;
        };
    }
};

// The answer queue and the leaderboard are shared by the tests, so both are emptied before each
// one.
class LobbyClient : public ::testing::Test {
protected:
    void SetUp() override {
        test_answers()->drain();
        test_board().replace({});
    }
    // Callbacks capture a test's locals, so every test runs its own.
    void TearDown() override { EXPECT_EQ(test_answers()->size(), 0u) << "a test left answers queued"; }

    // Emplace destroys the previous setting before it makes the new one, so a test may change the
    // address midway.
    void point_at(const std::string& url) { env_.emplace("INKCLASH_LOBBY_URL", url); }

    // Optional because the address is known once a test has started its server.
    std::optional<EnvVar> env_;
};

// A missing t gives -1 and one without digits gives 0, so both fall below the time taken before
// the request.
long long t_param(const Recorded& r) {
    auto it = r.params.find("t");
    return it == r.params.end() ? -1 : std::atoll(it->second.c_str());
}

// The values are picked for what the body check compares: a non-ASCII name, lists of different
// lengths, and nested maps.
CloudProfileUpload sample_upload() {
    CloudProfileUpload p;
    p.serial = kSerial;
    p.name = "Zoë";
    p.level = 12;
    p.xp = 40;
    p.kills = 321;
    p.games = 17;
    p.best_kills = 33;
    p.dust = 12.5;
    p.owned_items = {"cursor_hat", "music_box"};
    p.equipped_items = {"music_box"};
    // Given out of order on purpose: the map sorts its keys, so ON HIT comes before ON SHOOT in
    // the body.
    p.active_scripts = std::map<std::string, std::string>{{"ON SHOOT", "NONE"}, {"ON HIT", "HEAL"}};
    p.art_data = {{"char", "AAAA"}, {"proj", "BBBB"}};
    return p;
}

}  // namespace

TEST_F(LobbyClient, EachActionSendsItsMethodQueryHeadersAndBodyFieldsInOrder) {
    RecordingServer server(answer(200, R"({"ok": true})"));
    point_at(server.url());
    Results r;
    long long before = static_cast<long long>(std::time(nullptr));

    // Despite the names, this call and the next finish their request before they return. The test
    // relies on that when it compares the requests by position.
    fetch_leaderboard_async(test_board());
    submit_score_async(kSerial, "Pixel", 3, 42);
    lobby_worker::register_matchmaking("1HGE13E", "Zoë");
    lobby_worker::get_dust(*test_answers(), kSerial, r.on_dust());
    // 0.125 is an exact tie between two cents and goes to the even one, hence the 0.12 in the
    // table.
    lobby_worker::add_dust(*test_answers(), kSerial, 0.125, r.on_balance());
    lobby_worker::sync_profile(*test_answers(), sample_upload());
    lobby_worker::fetch_profile(*test_answers(), kSerial, r.on_cloud());
    lobby_worker::buy_item(*test_answers(), kSerial, "cursor_hat", r.on_dust(), r.on_fail());
    long long after = static_cast<long long>(std::time(nullptr));

    auto got = server.requests();
    // Stops the test here on a wrong count, since the loop below indexes the table by request.
    ASSERT_EQ(got.size(), 8u);
    struct Expect {
        const char* method;
        std::string target;  // whole target, or its start for the per-serial GETs
        // An empty value means that the request must carry no User-Agent header, as for register.
        std::optional<std::string> ua;
        std::string body;
    };
    const std::string s = LOBBY_UA_SHORT, l = LOBBY_UA_LONG;
    // Bodies are compared as text, not as parsed JSON, so the order of the fields and the escaping
    // count too.
    const Expect table[] = {
        {"GET", "/lobby?action=leaderboard", s, ""},
        {"POST", "/lobby?action=submit_score", s,
         R"({"serial":"IC-AB12-CD34-EF56","name":"Pixel","level":3,"kills":42})"},
        {"POST", "/lobby?action=register", std::nullopt, R"({"code":"1HGE13E","name":"Zo\u00eb","mode":"pvp"})"},
        {"GET", "/lobby?action=get_dust&serial=IC-AB12-CD34-EF56&t=", l, ""},
        {"POST", "/lobby?action=add_dust", l, R"({"serial":"IC-AB12-CD34-EF56","amount":0.12})"},
        {"POST", "/lobby?action=sync_profile", s,
         R"({"serial":"IC-AB12-CD34-EF56","name":"Zo\u00eb","level":12,"xp":40,"kills":321,"games":17,)"
         R"("best_kills":33,"dust":12.5,"owned_items":["cursor_hat","music_box"],"equipped_items":["music_box"],)"
         R"("active_scripts":{"ON HIT":"HEAL","ON SHOOT":"NONE"},"art_data":{"char":"AAAA","proj":"BBBB"}})"},
        {"GET", "/lobby?action=fetch_profile&serial=IC-AB12-CD34-EF56&t=", s, ""},
        {"POST", "/lobby?action=buy_item", l, R"({"serial":"IC-AB12-CD34-EF56","item_id":"cursor_hat"})"},
    };
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(table[i].target);
        EXPECT_EQ(got[i].method, table[i].method);
        EXPECT_EQ(got[i].user_agent, table[i].ua);
        EXPECT_EQ(got[i].body, table[i].body);
        if (got[i].method == "POST") {
            EXPECT_EQ(got[i].content_type, "application/json");
            EXPECT_EQ(got[i].target, table[i].target);
        } else if (table[i].target.back() == '=') {
            // Cache-buster: the current Unix time in whole seconds.
            ASSERT_EQ(got[i].target.rfind(table[i].target, 0), 0u) << got[i].target;
            EXPECT_GE(t_param(got[i]), before);
            EXPECT_LE(t_param(got[i]), after);
            // Building the target again from the parsed number shows that nothing follows the
            // digits.
            EXPECT_EQ(got[i].target, table[i].target + std::to_string(t_param(got[i])));
        } else {
            EXPECT_EQ(got[i].target, table[i].target);
        }
        // Bodies are plain ASCII whatever the names hold.
        for (unsigned char c : got[i].body) EXPECT_LT(c, 0x80);
    }
    // The queued callbacks point at r, so they have to run before it goes out of scope; TearDown
    // would also complain.
    test_answers()->drain();
}

TEST_F(LobbyClient, AmountsAreRoundedToCentsAndBrokenTextStillSends) {
    EXPECT_DOUBLE_EQ(round_to_cents(0.5), 0.5);
    EXPECT_DOUBLE_EQ(round_to_cents(10.0), 10.0);
    EXPECT_DOUBLE_EQ(round_to_cents(2.675), 2.67);  // 2.67499999... in binary
    EXPECT_DOUBLE_EQ(round_to_cents(0.375), 0.38);  // an exact tie goes to even
    EXPECT_DOUBLE_EQ(round_to_cents(1.999), 2.0);

    RecordingServer server(answer(200, R"({"ok": true})"));
    point_at(server.url());
    submit_score_async(kSerial, "bad\xff\xfe", 1, 0);  // not UTF-8: replaced, not thrown
    auto got = server.requests();
    ASSERT_EQ(got.size(), 1u);
    json body = json::parse(got[0].body);
    // Each of the two bad bytes becomes its own replacement character, EF BF BD in UTF-8.
    EXPECT_EQ(body["name"], "bad\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(LobbyClient, AnswersReachTheCallerOnlyThroughTheFrameLoopQueue) {
    RecordingServer server(answer(200, R"({"ok": true, "dust": 42.5, "owned_items": ["cursor_hat"]})"));
    point_at(server.url());
    Results r;
    lobby_worker::get_dust(*test_answers(), kSerial, r.on_dust());
    lobby_worker::add_dust(*test_answers(), kSerial, 0.5, r.on_balance());
    lobby_worker::buy_item(*test_answers(), kSerial, "cursor_hat", r.on_dust(), r.on_fail());
    EXPECT_EQ(r.dust_calls + r.balance_calls, 0) << "nothing runs before the frame loop drains";
    // The count returned is the number of answers run, one for each action above.
    EXPECT_EQ(test_answers()->drain(), 3u);
    // Two calls, because get_dust and buy_item were given the same kind of callback; add_dust uses
    // the other.
    EXPECT_EQ(r.dust_calls, 2);
    EXPECT_DOUBLE_EQ(r.dust, 42.5);
    EXPECT_EQ(r.owned, std::vector<std::string>{"cursor_hat"});
    EXPECT_EQ(r.balance_calls, 1);
    EXPECT_DOUBLE_EQ(r.balance, 42.5);
    EXPECT_EQ(r.fail_calls, 0);
}

TEST_F(LobbyClient, MissingMembersTakeTheirDefaults) {
    RecordingServer server(answer(200, R"({"ok": true})"));
    point_at(server.url());
    Results r;
    lobby_worker::get_dust(*test_answers(), kSerial, r.on_dust());
    lobby_worker::add_dust(*test_answers(), kSerial, 0.5, r.on_balance());
    test_answers()->drain();
    EXPECT_EQ(r.dust_calls, 1);
    // Results starts at -1, so this 0 was handed over as the default.
    EXPECT_DOUBLE_EQ(r.dust, 0.0);
    EXPECT_TRUE(r.owned.empty());
    EXPECT_EQ(r.balance_calls, 1);
    EXPECT_DOUBLE_EQ(r.balance, 0.0);

    // The answer can be changed while the server runs. Here just the list is missing, and its
    // default must not disturb the balance.
    server.set_responder(answer(200, R"({"ok": true, "dust": 7})"));
    lobby_worker::get_dust(*test_answers(), kSerial, r.on_dust());
    test_answers()->drain();
    EXPECT_DOUBLE_EQ(r.dust, 7.0);
    EXPECT_TRUE(r.owned.empty());
}

TEST_F(LobbyClient, SpoiledAnswersAreIgnoredLikeFailedRequests) {
    // Well-formed JSON with good members, but nested 20000 levels deep: it has to be dropped, not
    // followed down until the stack is gone.
    std::string deep = R"({"ok": true, "dust": 1, "x": )" + std::string(20000, '[') + std::string(20000, ']') + "}";
    struct Case {
        int status;
        std::string body;
        bool add_dust_passes;  // add_dust reads only "dust"
    };
    // In the two rows where add_dust passes, just the item list is wrong. add_dust takes the
    // missing dust as 0, while get_dust and fetch_profile drop the whole answer. The cut-off row
    // fails for all three, because it does not parse.
    const Case cases[] = {
        {200, "not json at all", false},
        {200, "", false},
        {200, "[1, 2, 3]", false},
        {200, R"("ok")", false},
        {200, R"({"ok": "true", "dust": 5})", false},
        {200, R"({"ok": 1, "dust": 5})", false},
        {200, R"({"ok": false, "dust": 5})", false},
        {200, R"({"dust": 5})", false},
        {200, R"({"ok": true, "dust": "5 coins"})", false},
        {200, R"({"ok": true, "dust": [5]})", false},
        {200, R"({"ok": true, "owned_items": "cursor_hat"})", true},
        {200, R"({"ok": true, "owned_items": [1, 2]})", true},
        {200, R"({"ok": true, "dust": 5, "owned_items": [)", false},
        {500, R"({"ok": true, "dust": 5})", false},
        {503, "Service Unavailable", false},
        {302, R"({"ok": true, "dust": 5})", false},
        {200, deep, false},
    };
    // No handler yet: each case sets its own before the first request goes out.
    RecordingServer server(nullptr);
    point_at(server.url());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 60));
        server.set_responder(answer(c.status, c.body));
        // New counters for each case, so a call in one cannot hide in the next.
        Results r;
        lobby_worker::get_dust(*test_answers(), kSerial, r.on_dust());
        lobby_worker::add_dust(*test_answers(), kSerial, 0.5, r.on_balance());
        lobby_worker::fetch_profile(*test_answers(), kSerial, r.on_cloud());
        test_answers()->drain();
        EXPECT_EQ(r.dust_calls, 0);
        EXPECT_EQ(r.balance_calls, c.add_dust_passes ? 1 : 0);
        EXPECT_EQ(r.cloud_calls, 0);
    }
}

TEST_F(LobbyClient, NullMembersCountAsMissing) {
    // Null is treated more kindly than a wrong type: a null list reads as empty, whereas a string
    // in its place makes get_dust drop the answer.
    RecordingServer server(answer(200, R"({"ok": true, "dust": null, "owned_items": null})"));
    point_at(server.url());
    Results r;
    lobby_worker::get_dust(*test_answers(), kSerial, r.on_dust());
    lobby_worker::add_dust(*test_answers(), kSerial, 0.5, r.on_balance());
    test_answers()->drain();
    EXPECT_EQ(r.dust_calls, 1);
    EXPECT_DOUBLE_EQ(r.dust, 0.0);
    EXPECT_TRUE(r.owned.empty());
    EXPECT_EQ(r.balance_calls, 1);
}

TEST_F(LobbyClient, CloudAnswerIsPassedWholeOnlyWhenOkAndWellTyped) {
    RecordingServer server(nullptr);
    point_at(server.url());
    struct Case {
        std::string body;
        bool passed;
    };
    // One bad member is enough to lose the whole profile; none is repaired or left out. 1e12 fails
    // because it is beyond a 32-bit int, and -1 because a profile's counts may not be negative.
    const Case cases[] = {
        {R"({"ok": true, "level": 7, "name": "Pixel", "art_data": {"char": "AAAA"}, "extra": [1]})", true},
        {R"({"ok": true})", true},
        {R"({"ok": true, "level": 7.0, "active_scripts": null})", true},
        {R"({"ok": false, "level": 7})", false},
        {R"({"level": 7})", false},
        {R"({"ok": true, "level": "seven"})", false},
        {R"({"ok": true, "level": -1})", false},
        {R"({"ok": true, "xp": 1e12})", false},
        {R"({"ok": true, "kills": "2.5e99"})", false},
        {R"({"ok": true, "name": 5})", false},
        {R"({"ok": true, "dust": "lots"})", false},
        {R"({"ok": true, "equipped_items": [null]})", false},
        {R"({"ok": true, "active_scripts": ["NONE"]})", false},
        {R"({"ok": true, "art_data": {"char": 5}})", false},
        {R"({"ok": true, "art_data": "AAAA"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server.set_responder(answer(200, c.body));
        Results r;
        lobby_worker::fetch_profile(*test_answers(), kSerial, r.on_cloud());
        test_answers()->drain();
        // Must stop here on a mismatch, since the checks below read members of the cloud object.
        ASSERT_EQ(r.cloud_calls, c.passed ? 1 : 0);
        if (!c.passed) continue;
        EXPECT_EQ(r.cloud["ok"], true);
        // The text that was sent decides which checks apply, so rows without a member are not
        // tested for it.
        json sent = json::parse(c.body);
        if (sent.contains("name")) {
            EXPECT_EQ(r.cloud["name"], "Pixel");
        }
        if (sent.contains("extra")) {
            EXPECT_EQ(r.cloud["extra"], json::array({1}));
        }
        if (sent.contains("level")) {
            // A level sent as 7.0 arrives as the integer 7, so the receiver need not deal with
            // fractions.
            EXPECT_TRUE(r.cloud["level"].is_number_integer());
            EXPECT_EQ(r.cloud["level"], 7);
        }
        EXPECT_FALSE(r.cloud.contains("active_scripts")) << "a null member counts as missing";
    }
}

TEST_F(LobbyClient, LeaderboardIsReplacedWholeWithScreenFallbacks) {
    RecordingServer server(answer(200, R"({"ok": true, "leaderboard": [
        {"name": "Ada", "level": 3, "kills": 10},
        {"kills": "7"},
        {"name": null, "level": 2.9, "kills": null},
        {"name": 12, "level": "x", "kills": -4}]})"));
    point_at(server.url());
    fetch_leaderboard_async(test_board());
    // Keeps the current list alive as a snapshot; the checks below use it to see whether the board
    // was replaced.
    auto list = test_board().get();
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ((*list)[0], (LeaderboardEntry{"Ada", 3, 10}));
    // Numbers in text form count, so "7" gives 7. The missing name and level fall back to "Player"
    // and 1.
    EXPECT_EQ((*list)[1], (LeaderboardEntry{"Player", 1, 7}));
    // A fraction is cut, 2.9 to 2, and null kills read as 0.
    EXPECT_EQ((*list)[2], (LeaderboardEntry{"Player", 2, 0}));
    // A value of the wrong type costs just its own field, not the row or the list. Unlike in a
    // profile, a negative count stays.
    EXPECT_EQ((*list)[3], (LeaderboardEntry{"Player", 1, -4}));

    // Answers that are not a true "ok" with a list of objects leave it alone.
    for (const char* bad : {R"({"leaderboard": []})", R"({"ok": false, "leaderboard": []})",
                            R"({"ok": true, "leaderboard": {}})", R"({"ok": true, "leaderboard": [1]})",
                            "garbage"}) {
        SCOPED_TRACE(bad);
        server.set_responder(answer(200, bad));
        fetch_leaderboard_async(test_board());
        // Compares the pointers, so even a new list with equal content would fail.
        EXPECT_EQ(test_board().get(), list) << "the very same list object";
    }
    // The status counts before the body: this one would empty the board if it came with 200.
    server.set_responder(answer(500, R"({"ok": true, "leaderboard": []})"));
    fetch_leaderboard_async(test_board());
    EXPECT_EQ(test_board().get(), list);

    // A true "ok" without a list empties it.
    server.set_responder(answer(200, R"({"ok": true})"));
    fetch_leaderboard_async(test_board());
    EXPECT_TRUE(test_board().get()->empty());
    EXPECT_EQ(list->size(), 4u) << "a reader's old snapshot stays intact";
}

TEST_F(LobbyClient, LeaderboardReadersNeverSeeAHalfWrittenList) {
    std::atomic<bool> stop{false};
    std::atomic<long> torn{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                // Taken once per pass, so the size and the entries compared below belong to the
                // same snapshot.
                auto list = test_board().get();
                // Every list written below holds n entries all with kills n.
                for (const LeaderboardEntry& e : *list) {
                    // Had a list of 4 been overwritten with 5 entries halfway through a read, an
                    // entry with kills 4 could meet a size of 5.
                    if (e.kills != static_cast<int>(list->size())) ++torn;
                }
                ++reads;
            }
        });
    }
    // Keep writing until the readers have really run alongside (a loaded
    // machine may start them late).
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Does at least 2000 writes, then goes on until the readers reach 3000 reads or 10 seconds are
    // up, so a starved machine cannot hang the test.
    for (int round = 0; round < 2000 || (reads < 3000 && std::chrono::steady_clock::now() < deadline); ++round) {
        // Lengths run from 1 to 40 and start over, so each list differs in size from the one
        // before and none is empty.
        int n = 1 + round % 40;
        test_board().replace(Leaderboard(static_cast<size_t>(n), LeaderboardEntry{"P", 1, n}));
    }
    // The readers loop until they see this, so it must be set before the joins. After the joins
    // both counts are final.
    stop = true;
    for (auto& th : readers) th.join();
    EXPECT_EQ(torn.load(), 0);
    // Without a single read, the check for torn lists would prove nothing.
    EXPECT_GT(reads.load(), 0);
}

TEST_F(LobbyClient, BuyItemFailureTexts) {
    RecordingServer server(nullptr);
    point_at(server.url());
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    const std::string long_error(500, 'x');
    // The server's own error text wins if it is a non-empty string, even with status 400. An
    // answer that is a JSON object without one gives "Failed". If there is no object to read, the
    // status decides: 500 is named in the text, 200 becomes "Invalid server answer". Long texts
    // are cut, here from 500 characters to 120.
    const Case cases[] = {
        {200, R"({"ok": false})", "Failed"},
        {200, R"({"ok": false, "error": "Not enough Vorivo Duvu"})", "Not enough Vorivo Duvu"},
        {200, R"({"ok": false, "error": 42})", "Failed"},
        {200, R"({"ok": false, "error": ""})", "Failed"},
        {200, R"({"error": "Item sold out"})", "Item sold out"},
        {400, R"({"ok": false, "error": "Unknown item"})", "Unknown item"},
        {500, "<html>oops</html>", "Server error (HTTP 500)"},
        {200, "<html>oops</html>", "Invalid server answer"},
        {200, R"([true])", "Invalid server answer"},
        {200, R"({"ok": false, "error": ")" + long_error + R"("})", std::string(120, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        server.set_responder(answer(c.status, c.body));
        Results r;
        lobby_worker::buy_item(*test_answers(), kSerial, "music_box", r.on_dust(), r.on_fail());
        test_answers()->drain();
        EXPECT_EQ(r.dust_calls, 0);
        // Exactly one failure per purchase: none would leave the buyer without an answer, and two
        // would report it twice.
        ASSERT_EQ(r.fail_calls, 1);
        EXPECT_EQ(r.fail_text, c.text);
    }

    server.set_responder(answer(200, R"({"ok": true, "dust": 1.5, "owned_items": ["cursor_hat", "music_box"]})"));
    Results r;
    lobby_worker::buy_item(*test_answers(), kSerial, "music_box", r.on_dust(), r.on_fail());
    test_answers()->drain();
    EXPECT_EQ(r.fail_calls, 0);
    ASSERT_EQ(r.dust_calls, 1);
    EXPECT_DOUBLE_EQ(r.dust, 1.5);
    EXPECT_EQ(r.owned, (std::vector<std::string>{"cursor_hat", "music_box"}));
}

TEST_F(LobbyClient, ServerDownPlaysOnSilentlyExceptForAPurchase) {
    // Nothing listens on this port, so each request fails at the connection and not at a time
    // limit.
    point_at("http://127.0.0.1:" + std::to_string(unused_port()) + "/lobby");
    test_board().replace({LeaderboardEntry{"Kept", 2, 5}});
    // One object serves all the actions, since apart from the purchase none of them may call back.
    Results r;
    fetch_leaderboard_async(test_board());
    submit_score_async(kSerial, "Pixel", 1, 1);
    lobby_worker::register_matchmaking("2RVXTX", "Pixel");
    lobby_worker::get_dust(*test_answers(), kSerial, r.on_dust());
    lobby_worker::add_dust(*test_answers(), kSerial, 0.5, r.on_balance());
    lobby_worker::sync_profile(*test_answers(), sample_upload());
    lobby_worker::fetch_profile(*test_answers(), kSerial, r.on_cloud());
    lobby_worker::buy_item(*test_answers(), kSerial, "cursor_hat", r.on_dust(), r.on_fail());
    test_answers()->drain();
    EXPECT_EQ(r.dust_calls + r.balance_calls + r.cloud_calls, 0);
    ASSERT_EQ(test_board().get()->size(), 1u);
    EXPECT_EQ((*test_board().get())[0].name, "Kept");
    ASSERT_EQ(r.fail_calls, 1);
    EXPECT_FALSE(r.fail_text.empty());
    // "Failed" stands for a server that answered without a reason. Here no answer came, so the
    // text must be another one.
    EXPECT_NE(r.fail_text, "Failed") << "the network error's own text";

    // An endpoint that is not even a URL fails the same quiet way.
    point_at("not a url");
    Results r2;
    lobby_worker::get_dust(*test_answers(), kSerial, r2.on_dust());
    lobby_worker::buy_item(*test_answers(), kSerial, "cursor_hat", r2.on_dust(), r2.on_fail());
    test_answers()->drain();
    EXPECT_EQ(r2.dust_calls, 0);
    EXPECT_EQ(r2.fail_calls, 1);
}

TEST_F(LobbyClient, ASlowServerIsGivenUpAtEachActionsTimeOut) {
    // Set once the server exists, because the handler needs the server to hold its answer back.
    RecordingServer* self = nullptr;
    RecordingServer server([&self](const httplib::Request&, httplib::Response& res) {
        // Longer than the limits measured below, so no action can get its answer in time.
        self->hold(9s);
        res.set_content(R"({"ok": true, "dust": 99, "leaderboard": []})", "application/json");
    });
    self = &server;
    point_at(server.url());
    test_board().replace({LeaderboardEntry{"Kept", 2, 5}});
    Results r;
    double leaderboard_s = 0, dust_s = 0, buy_s = 0;
    // Each thread is given its own variable to write, and the results are read after the joins, so
    // no lock is needed.
    auto timed = [](double& secs, const std::function<void()>& f) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    // Side by side, so the test waits about one time-out, not three.
    std::thread a([&] { timed(leaderboard_s, [] { fetch_leaderboard_async(test_board()); }); });
    // This thread and the next just make callbacks from r. Its fields change in the drain below,
    // after the threads have ended.
    std::thread b([&] { timed(dust_s, [&] { lobby_worker::get_dust(*test_answers(), kSerial, r.on_dust()); }); });
    std::thread c([&] { timed(buy_s, [&] { lobby_worker::buy_item(*test_answers(), kSerial, "cursor_hat", r.on_dust(), r.on_fail()); }); });
    a.join();
    b.join();
    c.join();
    // The lower bounds show that the actions really waited. Together the ranges also tell the two
    // limits apart: about 4 seconds for the leaderboard, about 5 for the balance.
    EXPECT_GE(leaderboard_s, 3.9);
    EXPECT_LT(leaderboard_s, 4.9);
    EXPECT_GE(dust_s, 4.9);
    EXPECT_LT(dust_s, 6.5);
    // No lower bound here; that the purchase waited is shown by its "timed out" text.
    EXPECT_LT(buy_s, 6.5);
    test_answers()->drain();
    EXPECT_EQ(r.dust_calls, 0);
    EXPECT_EQ(r.fail_calls, 1);
    EXPECT_NE(r.fail_text.find("timed out"), std::string::npos) << r.fail_text;
    // The held answer carried an empty list, so the kept entry shows that it was never applied.
    EXPECT_EQ((*test_board().get())[0].name, "Kept");
}

TEST_F(LobbyClient, AwardWithoutAGameSerialSendsNothing) {
    RecordingServer server(answer(200, R"({"ok": true, "dust": 3})"));
    point_at(server.url());
    Results r;
    // A serial has to start with exactly "IC-": a lower-case letter or a leading space is enough
    // to refuse it. The two shortest ones end before the prefix does.
    for (const char* serial : {"", "ic-AB12-CD34-EF56", "XX-AB12-CD34-EF56", " IC-AB12-CD34-EF56", "I", "IC"}) {
        // Both ways in are tried, the threaded starter and the worker body, so neither can rely on
        // the other for the check.
        award_dust_async(test_answers(), serial, 0.5, r.on_balance());
        lobby_worker::add_dust(*test_answers(), serial, 0.5, r.on_balance());
    }
    // One real award afterwards: once it has arrived, nothing else came.
    award_dust_async(test_answers(), kSerial, 10.0, r.on_balance());
    ASSERT_TRUE(drain_until([&] { return r.balance_calls == 1; }, 10s));
    // Leaves a request that should not have been sent some time to arrive before the count is
    // taken.
    std::this_thread::sleep_for(200ms);
    test_answers()->drain();
    auto got = server.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(json::parse(got[0].body)["serial"], kSerial);
    EXPECT_EQ(r.balance_calls, 1);
    EXPECT_DOUBLE_EQ(r.balance, 3.0);
}

TEST_F(LobbyClient, StartersRunTheirWorkOffTheCallingThread) {
    // One answer that suits all six actions, so the handler need not look at which one is asking.
    RecordingServer server(answer(200, R"({"ok": true, "dust": 4, "owned_items": [], "name": "Cloud"})"));
    point_at(server.url());
    const auto main_thread = std::this_thread::get_id();
    std::vector<std::thread::id> ran_on;
    int done = 0;
    auto note = [&] {
        // No lock is needed, because the callbacks run in the drain on this thread; the loop at
        // the end checks just that.
        ran_on.push_back(std::this_thread::get_id());
        ++done;
    };
    fetch_dust_from_server(test_answers(), kSerial, [&](double, std::vector<std::string>) { note(); });
    award_dust_async(test_answers(), kSerial, 0.5, [&](double) { note(); });
    fetch_cloud_profile_async(test_answers(), kSerial, [&](const json&) { note(); });
    // Both outcomes of the purchase count, so a failure shows up in the checks and not as a long
    // wait.
    buy_item_server(test_answers(), kSerial, "cursor_hat", [&](double, std::vector<std::string>) { note(); },
                    [&](const std::string&) { note(); });
    // This call and the next have no callback, so they are not among the four awaited; the
    // server's request count covers them.
    sync_cloud_profile_async(test_answers(), sample_upload());
    register_matchmaking_async("2RVXTX", "Pixel");
    ASSERT_TRUE(drain_until([&] { return done == 4; }, 10s));
    // The test must not end before these threads have reached the server, which is destroyed with
    // it.
    ASSERT_TRUE(server.wait_for_requests(6, 10s));
    for (auto id : ran_on) EXPECT_EQ(id, main_thread) << "callbacks run where the queue is drained";
}

TEST_F(LobbyClient, ASyncReportsThatItWasStoredOnlyWhenTheServerSaysSo) {
    RecordingServer server(answer(200, R"({"ok": true})"));
    point_at(server.url());
    struct Case {
        int status;
        const char* body;
        bool stored;
    };
    // Stored means status 200 together with a JSON true in ok. The text "true", a missing ok, or a
    // good body under status 500 does not count.
    const Case cases[] = {
        {200, R"({"ok": true})", true},
        {200, R"({"ok": false, "error": "Invalid name"})", false},
        {200, R"({})", false},
        {200, R"({"ok": "true"})", false},
        {200, "stored!", false},
        {500, R"({"ok": true})", false},
        {400, R"({"ok": false})", false},
    };
    for (const Case& c : cases) {
        server.set_responder(answer(c.status, c.body));
        int stored = 0;
        // The callback goes through the queue like the other answers, so the count is read after
        // the drain.
        lobby_worker::sync_profile(*test_answers(), sample_upload(), [&stored] { ++stored; });
        test_answers()->drain();
        EXPECT_EQ(stored, c.stored ? 1 : 0) << c.status << " " << c.body;
    }
    // Without a callback nothing is queued, whatever the answer.
    server.set_responder(answer(200, R"({"ok": true})"));
    lobby_worker::sync_profile(*test_answers(), sample_upload());
    // Checked before any drain: a queued empty answer would show here.
    EXPECT_EQ(test_answers()->size(), 0u);
}

TEST_F(LobbyClient, EveryNumberIsReadByTheSameRule) {
    RecordingServer server(nullptr);
    point_at(server.url());
    struct Case {
        const char* value;           // JSON text of the value
        std::optional<double> read;  // what it reads as, if anything
    };
    // Text is read as a decimal number once outer spaces are gone, so " 12.5 " gives 12.5 and
    // "1e1" gives 10. Hex, nan, inf, a second sign, trailing words and values too large for a
    // double are refused, as are booleans, lists and objects.
    const Case cases[] = {
        {"7", 7.0},        {"7.9", 7.9},      {"\"7\"", 7.0},   {"\" 12.5 \"", 12.5}, {"\"+7\"", 7.0},
        {"\"1e1\"", 10.0}, {"\"-3\"", -3.0},  {"0", 0.0},       {"\"seven\"", std::nullopt},
        {"\"\"", std::nullopt},      {"\"0x10\"", std::nullopt}, {"\"nan\"", std::nullopt},
        {"\"inf\"", std::nullopt},   {"\"1e999\"", std::nullopt}, {"\"7 kills\"", std::nullopt},
        {"\"+-7\"", std::nullopt},   {"true", std::nullopt},      {"[7]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The handler refers to this string, so the requests of a round must be finished before
        // the round ends. They are, since the calls below return with their answers.
        const std::string v = c.value;
        server.set_responder([&v](const httplib::Request& req, httplib::Response& res) {
            const std::string action = req.get_param_value("action");
            std::string body = R"({"ok": true, "dust": )" + v + R"(, "owned_items": []})";
            if (action == "fetch_profile") {
                // The same value goes into each number of the profile, so one refused reading
                // costs the whole profile.
                body = R"({"ok": true, "level": )" + v + R"(, "xp": )" + v + R"(, "kills": )" + v +
                       R"(, "games": )" + v + R"(, "best_kills": )" + v + R"(, "dust": )" + v + "}";
            } else if (action == "leaderboard") {
                body = R"({"ok": true, "leaderboard": [{"name": "A", "level": )" + v + R"(, "kills": )" + v + "}]}";
            }
            res.set_content(body, "application/json");
        });
        Results r;
        lobby_worker::get_dust(*test_answers(), kSerial, r.on_dust());
        lobby_worker::add_dust(*test_answers(), kSerial, 0.5, r.on_balance());
        lobby_worker::fetch_profile(*test_answers(), kSerial, r.on_cloud());
        fetch_leaderboard_async(test_board());
        test_answers()->drain();

        // An unreadable balance brings no call at all, not a call with 0; the default is for
        // missing and null values.
        EXPECT_EQ(r.dust_calls, c.read ? 1 : 0);
        EXPECT_EQ(r.balance_calls, c.read ? 1 : 0);
        if (c.read) {
            EXPECT_DOUBLE_EQ(r.dust, *c.read);
            EXPECT_DOUBLE_EQ(r.balance, *c.read);
        }
        // Counts are whole: cut toward zero, and a profile's are never negative.
        const bool count_ok = c.read && *c.read >= 0;
        // The case "-3" parts the readers: as a balance it is -3, in a profile it loses the whole
        // answer, and on the leaderboard it is shown as -3.
        ASSERT_EQ(r.cloud_calls, count_ok ? 1 : 0);
        if (count_ok) {
            // 7.9 becomes 7, the same cut as on the leaderboard.
            const int whole = static_cast<int>(*c.read);
            for (const char* key : {"level", "xp", "kills", "games", "best_kills"}) {
                EXPECT_TRUE(r.cloud[key].is_number_integer()) << key;
                EXPECT_EQ(r.cloud[key], whole) << key;
            }
            EXPECT_TRUE(r.cloud["dust"].is_number());
            EXPECT_DOUBLE_EQ(r.cloud["dust"].get<double>(), *c.read);
        }
        ASSERT_EQ(test_board().get()->size(), 1u);
        const LeaderboardEntry& e = (*test_board().get())[0];
        // The leaderboard keeps the row and fills in 1 for a level and 0 for kills it cannot read.
        EXPECT_EQ(e.level, c.read ? static_cast<int>(*c.read) : 1);
        EXPECT_EQ(e.kills, c.read ? static_cast<int>(*c.read) : 0);
    }
}

TEST_F(LobbyClient, ASoldItemIsShownAsDoneEvenWhenItsBalanceIsUnreadable) {
    RecordingServer server(nullptr);
    point_at(server.url());
    std::string second_look = R"({"ok": true, "dust": 12.5, "owned_items": ["cursor_hat"]})";
    // The handler sees this and the answers by reference, so each round changes them without a new
    // server.
    int second_status = 200;
    // Three answers that confirm the sale but cannot be read in full: a balance in words, an item
    // that is not text, and a list that is not a list.
    for (const char* sold : {R"({"ok": true, "dust": "lots", "owned_items": ["cursor_hat"]})",
                             R"({"ok": true, "dust": 12.5, "owned_items": [7]})",
                             R"({"ok": true, "owned_items": "cursor_hat"})"}) {
        for (bool second_look_works : {true, false}) {
            SCOPED_TRACE(std::string(sold) + (second_look_works ? " then get_dust answers" : " then get_dust fails"));
            second_status = second_look_works ? 200 : 500;
            server.set_responder([&](const httplib::Request& req, httplib::Response& res) {
                if (req.get_param_value("action") == "buy_item") {
                    res.set_content(sold, "application/json");
                } else {
                    res.status = second_status;
                    res.set_content(second_look, "application/json");
                }
            });
            // The server keeps the requests of earlier rounds, so each round counts from where it
            // began.
            const size_t before = server.requests().size();
            Results r;
            int bought = 0;
            // The last callback is for a sale that is certain while its new balance is not.
            lobby_worker::buy_item(*test_answers(), kSerial, "cursor_hat", r.on_dust(), r.on_fail(), [&] { ++bought; });
            test_answers()->drain();
            EXPECT_EQ(r.fail_calls, 0) << "never a failure after the server took the money: " << r.fail_text;
            auto got = server.requests();
            // Two requests per round: the purchase, then one question for the balance, which is
            // not repeated if it fails.
            ASSERT_EQ(got.size(), before + 2);
            EXPECT_EQ(got[before + 1].params.find("action")->second, "get_dust") << "the balance is asked again";
            if (second_look_works) {
                EXPECT_EQ(r.dust_calls, 1);
                EXPECT_DOUBLE_EQ(r.dust, 12.5);
                EXPECT_EQ(r.owned, std::vector<std::string>{"cursor_hat"});
                // The two callbacks exclude each other: with a fresh balance the dust callback
                // alone reports the sale.
                EXPECT_EQ(bought, 0);
            } else {
                EXPECT_EQ(r.dust_calls, 0);
                EXPECT_EQ(bought, 1) << "shown as done all the same";
            }
        }
    }
    // A purchase the server refused is still a failure, with no second look.
    server.set_responder(answer(200, R"({"ok": false, "error": "Not enough Vorivo Duvu"})"));
    const size_t before = server.requests().size();
    Results r;
    int bought = 0;
    lobby_worker::buy_item(*test_answers(), kSerial, "cursor_hat", r.on_dust(), r.on_fail(), [&] { ++bought; });
    test_answers()->drain();
    EXPECT_EQ(r.fail_calls, 1);
    EXPECT_EQ(bought, 0);
    // One more request and not two: a refusal is final, so the balance is not asked for.
    EXPECT_EQ(server.requests().size(), before + 1);
}

TEST_F(LobbyClient, PlainHttpGoesOnlyToThisMachine) {
    RecordingServer server(answer(200, R"({"ok": true, "dust": 3, "owned_items": []})"));
    // The text after the last colon is the port followed by the path; atoi stops at the slash.
    const std::string port = std::to_string(std::atoi(server.url().substr(server.url().rfind(':') + 1).c_str()));
    // A refused request that slipped through would reach this recording
    // server as its proxy, never the network.
    EnvVar proxy("http_proxy", "http://127.0.0.1:" + port);
    EnvVar no_proxy("no_proxy", "");
    const std::string refused_text = "plain HTTP is only used on this machine";

    // Several of these look local at the start, like localhost.example.com, so comparing prefixes
    // would not do. The others cover private networks, IPv6, an IPv4 address written as IPv6, a
    // scheme in capitals, and 0.0.0.0.
    for (const char* url : {"http://lobby.example.com/lobby", "http://10.1.2.3:8765/lobby",
                            "http://192.168.0.10/lobby", "http://[2001:db8::1]:8765/lobby",
                            "http://[::ffff:10.0.0.1]/lobby", "http://localhost.example.com/lobby",
                            "http://127.0.0.1.example.com/lobby", "HTTP://LOBBY.EXAMPLE.COM/lobby",
                            "http://0.0.0.0:8765/lobby"}) {
        SCOPED_TRACE(url);
        HttpRequest req;
        req.url = url;
        // The capture ends before the checks, so a failed check still prints to the real output.
        testing::internal::CaptureStdout();
        HttpResponse resp = http_request(req);
        std::string logged = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(resp.received);
        EXPECT_EQ(resp.error, refused_text);
        EXPECT_NE(logged.find("Refused a plain HTTP request to"), std::string::npos) << logged;
    }
    // The lobby actions refuse the same way: quietly, or with the reason for a purchase.
    point_at("http://lobby.example.com/lobby");
    Results r;
    testing::internal::CaptureStdout();
    lobby_worker::get_dust(*test_answers(), kSerial, r.on_dust());
    lobby_worker::add_dust(*test_answers(), kSerial, 0.5, r.on_balance());
    lobby_worker::buy_item(*test_answers(), kSerial, "cursor_hat", r.on_dust(), r.on_fail());
    (void)testing::internal::GetCapturedStdout();
    test_answers()->drain();
    EXPECT_EQ(r.dust_calls + r.balance_calls, 0);
    ASSERT_EQ(r.fail_calls, 1);
    EXPECT_EQ(r.fail_text, refused_text);
    // The message is built just when the check fails, so the first request is not read from an
    // empty list.
    EXPECT_TRUE(server.requests().empty()) << "nothing was sent: " << server.requests()[0].target;

    // This machine's own addresses are reached directly (no proxy), each way it can be named.
    for (const char* host : {"127.0.0.1", "localhost", "LocalHost"}) {
        SCOPED_TRACE(host);
        point_at(std::string("http://") + host + ":" + port + "/lobby");
        Results ok;
        lobby_worker::get_dust(*test_answers(), kSerial, ok.on_dust());
        test_answers()->drain();
        EXPECT_EQ(ok.dust_calls, 1);
    }
    EXPECT_EQ(server.requests().size(), 3u);
    // A target that starts with the path shows a direct request; through a proxy it would carry
    // the whole URL.
    for (const Recorded& rec : server.requests()) EXPECT_EQ(rec.target.rfind("/lobby?", 0), 0u) << rec.target;
    // Other loopback addresses are tried (nothing listens there, so they fail to connect).
    for (const char* url : {"http://127.45.6.7:9/lobby", "http://[::1]:9/lobby"}) {
        SCOPED_TRACE(url);
        HttpRequest req;
        req.url = url;
        HttpResponse resp = http_request(req);
        EXPECT_FALSE(resp.received);
        // Another error than the refusal shows that the request got past the rule and failed at
        // the connection.
        EXPECT_NE(resp.error, refused_text);
    }
    // A text that is not a URL at all is no request either.
    HttpRequest bad;
    bad.url = "lobby.example.com/lobby";
    EXPECT_FALSE(http_request(bad).received);
    // Still the three direct requests from the loop above, so neither the loopback tries nor the
    // text without a scheme reached the server.
    EXPECT_EQ(server.requests().size(), 3u);
}
