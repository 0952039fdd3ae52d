// The game's lobby client against the real inkclash-lobby program on a free
// loopback port: every action end to end, the server's input checks, its
// purchase race, its log and its clean stop.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "lobby_test_support.h"
#include "online/lobby_client.h"

using namespace lobby_test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Filled in by the callbacks that buy() queues, so it must outlive the next drain. The dust of -1
// marks "no success seen", which a real balance of 0 could not do.
struct Outcome {
    int successes = 0;
    int failures = 0;
    double dust = -1;
    std::vector<std::string> owned;
    std::vector<std::string> errors;
};

class LobbyServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The queue and the board belong to the whole test process, not to the fixture, so what an
        // earlier test left there is cleared first.
        test_answers()->drain();
        test_board().replace({});
        server_.emplace(dir_.file("lobby.db"));
        ASSERT_TRUE(server_->started()) << server_->log();
        // The server picks its port as it starts, so its address can be published only after
        // started() has held.
        env_.emplace("INKCLASH_LOBBY_URL", server_->url());
    }
    // Callbacks capture a test's locals, so every test runs its own.
    void TearDown() override { EXPECT_EQ(test_answers()->size(), 0u) << "a test left answers queued"; }

    // Gives a serial this balance through the real award action.
    void fund(const std::string& serial, double amount) {
        // The server takes at most 10 for one award, so larger sums go in steps: 111 becomes
        // eleven awards of 10 and one of 1. The small threshold keeps a rounding remainder from
        // being sent as one more award, which would be refused as too small.
        while (amount > 1e-9) {
            double step = std::min(amount, 10.0);
            lobby_worker::add_dust(*test_answers(), serial, step, {});
            amount -= step;
        }
    }
    // Gives -1 if the success callback never ran, so a failed request cannot pass for an empty
    // account. The drain also runs whatever else is queued, including answers to earlier buy()
    // calls.
    double balance(const std::string& serial) {
        double d = -1;
        lobby_worker::get_dust(*test_answers(), serial, [&](double v, std::vector<std::string>) { d = v; });
        test_answers()->drain();
        return d;
    }
    // Leaves out untouched until somebody drains the queue. Both callbacks keep a reference to it,
    // so the caller must drain while out is still in scope. As they run on the draining thread,
    // several threads may call this with no lock around their outcomes.
    void buy(const std::string& serial, const std::string& item, Outcome& out) {
        lobby_worker::buy_item(*test_answers(), 
            serial, item,
            [&out](double d, std::vector<std::string> oi) {
                ++out.successes;
                out.dust = d;
                out.owned = std::move(oi);
            },
            [&out](const std::string& e) {
                ++out.failures;
                out.errors.push_back(e);
            });
    }
    // A plain HTTP client, for requests the game's own client has no call for and for looking at
    // answers before they are parsed.
    httplib::Client raw() {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(10, 0);
        return c;
    }

    // The order matters: members are destroyed from the last to the first, so the environment is
    // restored, then the server stops, and only then is the directory with its database and log
    // removed.
    TempDir dir_;
    std::optional<LobbyProcess> server_;
    std::optional<EnvVar> env_;
};

// Builds a serial of the accepted form, IC- and three groups of four: 7 gives IC-TEST-0007-ZZ07.
// The form holds for 0 to 9999; a larger number would widen the second group and be refused.
std::string serial_for(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "IC-TEST-%04d-ZZ%02d", i, i % 100);
    return buf;
}

}  // namespace

TEST_F(LobbyServer, BalanceAwardsAndPurchasesEndToEnd) {
    const std::string serial = "IC-AB12-CD34-EF56";
    std::vector<double> balances;
    lobby_worker::get_dust(*test_answers(), serial, [&](double d, std::vector<std::string> oi) {
        balances.push_back(d);
        EXPECT_TRUE(oi.empty());
    });
    // Eleven awards of 10 and one of 0.5 make 110.5. With the first read that gives 13 answers,
    // and the checks by index rely on the queue keeping their order.
    for (int i = 0; i < 11; ++i) lobby_worker::add_dust(*test_answers(), serial, 10.0, [&](double d) { balances.push_back(d); });
    lobby_worker::add_dust(*test_answers(), serial, 0.5, [&](double d) { balances.push_back(d); });
    test_answers()->drain();
    ASSERT_EQ(balances.size(), 13u);
    EXPECT_DOUBLE_EQ(balances.front(), 0.0);
    EXPECT_DOUBLE_EQ(balances[1], 10.0);
    EXPECT_DOUBLE_EQ(balances.back(), 110.5);

    Outcome hat, again, box;
    // The hat costs 100, so 110.5 falls to 10.5. The second hat could not be paid for either, yet
    // the expected error is "Already owned": ownership is checked before funds. The music box
    // costs 111 and fails on funds alone.
    buy(serial, "cursor_hat", hat);
    buy(serial, "cursor_hat", again);
    buy(serial, "music_box", box);
    test_answers()->drain();
    ASSERT_EQ(hat.successes, 1);
    EXPECT_DOUBLE_EQ(hat.dust, 10.5);
    EXPECT_EQ(hat.owned, std::vector<std::string>{"cursor_hat"});
    // This has to be an ASSERT, because errors[0] below exists only if a failure was recorded.
    ASSERT_EQ(again.failures, 1);
    EXPECT_EQ(again.errors[0], "Already owned");
    ASSERT_EQ(box.failures, 1);
    EXPECT_EQ(box.errors[0], "Not enough Vorivo Duvu");

    std::vector<std::string> owned;
    lobby_worker::get_dust(*test_answers(), serial, [&](double d, std::vector<std::string> oi) {
        EXPECT_DOUBLE_EQ(d, 10.5);
        owned = std::move(oi);
    });
    test_answers()->drain();
    EXPECT_EQ(owned, std::vector<std::string>{"cursor_hat"});
    // Another installation's balance is its own.
    EXPECT_DOUBLE_EQ(balance("IC-ZZZZ-ZZZZ-ZZZZ"), 0.0);
}

TEST_F(LobbyServer, ScoresMakeTheLeaderboard) {
    submit_score_async("IC-AAAA-AAAA-AAAA", "Pixel", 4, 300);
    submit_score_async("IC-AAAA-AAAA-AAAA", "Doodle", 2, 20);   // a second profile of the same installation
    submit_score_async("IC-BBBB-BBBB-BBBB", "Zoë", 30, 1500);
    submit_score_async("IC-AAAA-AAAA-AAAA", "Pixel", 5, 320);   // the same profile again: replaced
    // Neither these submissions nor the fetch uses the answer queue, so there is nothing to drain.
    // The board is read on the next line, which relies on the calls being finished when they
    // return.
    fetch_leaderboard_async(test_board());
    auto list = test_board().get();
    // Four submissions leave three rows, since a row belongs to a serial and a name together. The
    // highest comes first; level and kills give the same order with this data.
    ASSERT_EQ(list->size(), 3u);
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ((*list)[0], (LeaderboardEntry{"Zoë", 30, 1500}));
    EXPECT_EQ((*list)[1], (LeaderboardEntry{"Pixel", 5, 320}));
    EXPECT_EQ((*list)[2], (LeaderboardEntry{"Doodle", 2, 20}));

    auto c = raw();
    // The raw body is searched because the entries compared above show only a name and two
    // numbers, so a serial sent along with them would go unnoticed there.
    auto res = c.Get("/lobby?action=leaderboard");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body.find("IC-"), std::string::npos) << "serials are never published";
}

TEST_F(LobbyServer, CloudCopyRoundTripsWithTheServersOwnBalance) {
    const std::string serial = "IC-CL0U-DC0P-Y001";
    // Exactly the price of the hat. The purchase must succeed with nothing to spare and leave 0,
    // the balance expected in the copy further down.
    fund(serial, 100.0);
    Outcome hat;
    buy(serial, "cursor_hat", hat);
    test_answers()->drain();
    ASSERT_EQ(hat.successes, 1);

    int calls = 0;
    // The server already knows this serial from its awards and its purchase, but that alone does
    // not make a cloud copy.
    lobby_worker::fetch_profile(*test_answers(), serial, [&](const json&) { ++calls; });
    test_answers()->drain();
    EXPECT_EQ(calls, 0) << "no copy yet: nothing is called";

    CloudProfileUpload p;
    p.serial = serial;
    p.name = "Zoë";
    p.level = 12;
    p.xp = 40;
    p.kills = 321;
    p.games = 17;
    p.best_kills = 33;
    p.dust = 9999;                                  // a client's claim; the server keeps its own
    p.owned_items = {"cursor_hat", "music_box"};    // likewise
    p.equipped_items = {"music_box", "cursor_hat"};
    p.active_scripts = std::map<std::string, std::string>{{"ON HIT", "HEAL"}, {"ALWAYS", "NONE"}};
    p.art_data = {{"char", "iVBORw0KGgo="}, {"pet", "AAAA"}};
    lobby_worker::sync_profile(*test_answers(), p);

    json got;
    lobby_worker::fetch_profile(*test_answers(), serial, [&](const json& j) {
        ++calls;
        got = j;
    });
    test_answers()->drain();
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(got["ok"], true);
    EXPECT_EQ(got["name"], "Zoë");
    EXPECT_EQ(got["level"], 12);
    EXPECT_EQ(got["xp"], 40);
    EXPECT_EQ(got["kills"], 321);
    EXPECT_EQ(got["games"], 17);
    EXPECT_EQ(got["best_kills"], 33);
    // The 100 awarded less the 100 spent, not the 9999 that was uploaded. The owned items likewise
    // come from the purchase, so the music box is missing.
    EXPECT_EQ(got["dust"], 0.0);
    EXPECT_EQ(got["owned_items"], json::array({"cursor_hat"}));
    EXPECT_EQ(got["equipped_items"], json::array({"cursor_hat"})) << "only owned items stay equipped";
    EXPECT_EQ(got["active_scripts"], (json{{"ON HIT", "HEAL"}, {"ALWAYS", "NONE"}}));
    EXPECT_EQ(got["art_data"], (json{{"char", "iVBORw0KGgo="}, {"pet", "AAAA"}}));

    // A later sync replaces the copy whole.
    p.level = 13;
    p.art_data = {{"proj", "BBBB"}};
    lobby_worker::sync_profile(*test_answers(), p);
    lobby_worker::fetch_profile(*test_answers(), serial, [&](const json& j) { got = j; });
    test_answers()->drain();
    EXPECT_EQ(got["level"], 13);
    // Comparing the whole object shows that "char" and "pet" from the first upload are gone and
    // were not merged with "proj".
    EXPECT_EQ(got["art_data"], (json{{"proj", "BBBB"}}));
}

TEST_F(LobbyServer, RegistrationsAreStored) {
    // Sent in lower case but expected back in upper case, so the server must store codes in one
    // form. The two codes also cover both lengths used here, seven and six characters.
    lobby_worker::register_matchmaking("1hge13e", "Pixel");
    lobby_worker::register_matchmaking("2RVXTX", "Zoë");
    // The server has to be finished with the database before the test opens the same file. The
    // exit code of 0 also shows that it ended by itself and not by a signal.
    ASSERT_EQ(server_->stop(), 0);
    sqlite3* db = nullptr;
    // Opened read-only, a missing database is an error here; the default mode of SQLite would
    // create an empty one.
    ASSERT_EQ(sqlite3_open_v2(dir_.file("lobby.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT code, name, mode FROM registrations ORDER BY id", -1, &st, nullptr),
              SQLITE_OK);
    std::vector<std::string> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // SQLite's text pointers last only until the next step or the finalize, so each row is
        // copied into a string at once.
        rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "|" +
                       reinterpret_cast<const char*>(sqlite3_column_text(st, 1)) + "|" +
                       reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
    }
    // The statement must go first: sqlite3_close refuses to close a connection that still has one
    // open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(rows, (std::vector<std::string>{"1HGE13E|Pixel|pvp", "2RVXTX|Zoë|pvp"}));
}

TEST_F(LobbyServer, StopsCleanlyKeepsItsDataAndLogsWithoutSecrets) {
    const std::string serial = "IC-L0GS-N0SE-CRET";
    lobby_worker::add_dust(*test_answers(), serial, 7.25, {});
    // The values are given by position, so reordering the fields of CloudProfileUpload changes
    // what is sent. The serial and the name must stay in the first two places for the log checks
    // below to mean anything.
    lobby_worker::sync_profile(*test_answers(), CloudProfileUpload{serial, "SecretName", 3, 0, 0, 0, 0, 0, {}, {}, {}, {}});
    lobby_worker::get_dust(*test_answers(), serial, {});
    // The request sent with this client has %0A in its action, which decodes to a line break.
    // Logged as it came, it would begin a new line with "fake"; the log is expected to show "?"
    // for an unknown action instead.
    auto c = raw();
    (void)c.Get("/lobby?action=whatever%0Afake");
    // Stopped before the log is read, so that the line written on stopping is in it.
    ASSERT_EQ(server_->stop(), 0);

    std::string log = server_->log();
    EXPECT_EQ(log.find(serial), std::string::npos) << log;
    EXPECT_EQ(log.find("SecretName"), std::string::npos) << log;
    EXPECT_EQ(log.find("fake"), std::string::npos) << "no log injection: " << log;
    EXPECT_NE(log.find("POST add_dust 200"), std::string::npos) << log;
    EXPECT_NE(log.find("POST sync_profile 200"), std::string::npos) << log;
    EXPECT_NE(log.find("GET get_dust 200"), std::string::npos) << log;
    EXPECT_NE(log.find("GET ? 400"), std::string::npos) << log;
    int lines = 0;
    for (char ch : log) lines += ch == '\n';
    // Four requests and the stop make 5. The start-up line with the address is not among them: it
    // goes to standard output, which spawn_server reads through a pipe, while the log file
    // receives standard error.
    EXPECT_EQ(lines, 5) << "one line per request and one on stopping:\n" << log;

    // Started again on the same file, it still knows the balance.
    LobbyProcess again(dir_.file("lobby.db"));
    ASSERT_TRUE(again.started());
    // The new process has another port, so the variable must be changed before balance() is
    // called. It is destroyed before the process and puts back the fixture's address.
    EnvVar url("INKCLASH_LOBBY_URL", again.url());
    EXPECT_DOUBLE_EQ(balance(serial), 7.25);
}

TEST_F(LobbyServer, RefusesEveryMalformedOrUncheckedRequest) {
    const std::string good = "IC-AB12-CD34-EF56";
    // A known balance to compare with after the table: a refused award or purchase that still took
    // effect would move it away from 50.
    fund(good, 50.0);
    auto body = [&](json j) { return j.dump(); };
    // Arrays nested 5000 deep. The answer must be an ordinary 400, so neither the parser nor the
    // server may give way under the nesting.
    std::string deep = R"({"serial": ")" + good + R"(", "x": )" + std::string(5000, '[') + std::string(5000, ']') + "}";
    // The name alone is 2 MiB (2 << 20 = 2,097,152 bytes), so the body is refused for its size
    // with 413, while a name of merely 101 characters gets 400.
    std::string huge = R"({"serial": ")" + good + R"(", "name": ")" + std::string(2u << 20, 'a') + R"("})";
    struct Case {
        const char* method;
        std::string query;
        std::string body;
        int status;
    };
    // A known action with the wrong method gives 405, an oversized body 413 and everything else
    // 400. Several rows sit just outside a limit: 10.01 for an award, 0 and 31 for a level, 101
    // characters for a name, 3 and 8 for a code. In the serials, %27 decodes to a quote, so these
    // carry pieces of SQL. The amount 1e999 is written as text because no double can hold it.
    const Case cases[] = {
        {"GET", "action=nonsense", "", 400},
        {"GET", "", "", 400},
        {"POST", "action=drop_table", "{}", 400},
        {"GET", "action=get_dust", "", 400},
        {"GET", "action=get_dust&serial=ic-ab12-cd34-ef56", "", 400},
        {"GET", "action=get_dust&serial=IC-AB12-CD34-EF5", "", 400},
        {"GET", "action=get_dust&serial=IC-AB12-CD34-EF567", "", 400},
        {"GET", "action=get_dust&serial=IC-AB12_CD34-EF56", "", 400},
        {"GET", "action=get_dust&serial=IC-AB12-CD34-EF5%27", "", 400},
        {"GET", "action=get_dust&serial=IC-AB12-CD34-EF56%27%20OR%20%271%27%3D%271", "", 400},
        {"GET", "action=fetch_profile&serial=XX-AB12-CD34-EF56", "", 400},
        {"POST", "action=get_dust", "{}", 405},
        {"GET", "action=add_dust", "", 405},
        {"POST", "action=add_dust", body({{"serial", good}, {"amount", 0}}), 400},
        {"POST", "action=add_dust", body({{"serial", good}, {"amount", -1}}), 400},
        {"POST", "action=add_dust", body({{"serial", good}, {"amount", 10.01}}), 400},
        {"POST", "action=add_dust", body({{"serial", good}, {"amount", 1000000}}), 400},
        {"POST", "action=add_dust", body({{"serial", good}, {"amount", 0.001}}), 400},
        {"POST", "action=add_dust", body({{"serial", good}, {"amount", "5"}}), 400},
        {"POST", "action=add_dust", body({{"serial", good}, {"amount", nullptr}}), 400},
        {"POST", "action=add_dust", body({{"serial", good}}), 400},
        {"POST", "action=add_dust", R"({"serial": ")" + good + R"(", "amount": 1e999})", 400},
        {"POST", "action=add_dust", body({{"serial", "IC-AB12-CD34-EF5"}, {"amount", 1}}), 400},
        {"POST", "action=add_dust", body({{"serial", 12}, {"amount", 1}}), 400},
        {"POST", "action=buy_item", body({{"serial", good}, {"item_id", "golden_crown"}}), 400},
        {"POST", "action=buy_item", body({{"serial", good}, {"item_id", "cursor_hat' --"}}), 400},
        {"POST", "action=buy_item", body({{"serial", good}, {"item_id", 1}}), 400},
        {"POST", "action=buy_item", body({{"serial", good}}), 400},
        {"POST", "action=buy_item", "{", 400},
        {"POST", "action=buy_item", "", 400},
        {"POST", "action=buy_item", "[]", 400},
        {"POST", "action=buy_item", "\"text\"", 400},
        {"POST", "action=buy_item", deep, 400},
        {"POST", "action=sync_profile", huge, 413},
        {"POST", "action=submit_score", body({{"serial", good}, {"name", "A"}, {"level", 0}, {"kills", 1}}), 400},
        {"POST", "action=submit_score", body({{"serial", good}, {"name", "A"}, {"level", 31}, {"kills", 1}}), 400},
        {"POST", "action=submit_score", body({{"serial", good}, {"name", "A"}, {"level", 1}, {"kills", -1}}), 400},
        {"POST", "action=submit_score", body({{"serial", good}, {"name", "A"}, {"level", 1.5}, {"kills", 1}}), 400},
        {"POST", "action=submit_score", body({{"serial", good}, {"name", ""}, {"level", 1}, {"kills", 1}}), 400},
        {"POST", "action=submit_score", body({{"serial", good}, {"name", "a\nb"}, {"level", 1}, {"kills", 1}}), 400},
        {"POST", "action=submit_score",
         body({{"serial", good}, {"name", std::string(101, 'n')}, {"level", 1}, {"kills", 1}}), 400},
        {"POST", "action=sync_profile", body({{"serial", good}, {"art_data", {{"hat", "AAAA"}}}}), 400},
        {"POST", "action=sync_profile", body({{"serial", good}, {"art_data", {{"char", "<script>"}}}}), 400},
        {"POST", "action=sync_profile", body({{"serial", good}, {"art_data", "AAAA"}}), 400},
        {"POST", "action=sync_profile", body({{"serial", good}, {"equipped_items", {42}}}), 400},
        {"POST", "action=sync_profile", body({{"serial", good}, {"equipped_items", "cursor_hat"}}), 400},
        {"POST", "action=sync_profile", body({{"serial", good}, {"active_scripts", {{"ON HIT", 3}}}}), 400},
        {"POST", "action=sync_profile", body({{"serial", good}, {"level", "12"}}), 400},
        {"POST", "action=sync_profile", body({{"serial", good}, {"owned_items", "cursor_hat"}}), 400},
        {"POST", "action=register", body({{"code", "ABC"}, {"name", "A"}, {"mode", "pvp"}}), 400},
        {"POST", "action=register", body({{"code", "12345678"}, {"name", "A"}, {"mode", "pvp"}}), 400},
        {"POST", "action=register", body({{"code", "1HGE1$E"}, {"name", "A"}, {"mode", "pvp"}}), 400},
        {"POST", "action=register", body({{"code", "1HGE13E"}, {"name", "A"}, {"mode", "coop"}}), 400},
        {"POST", "action=register", body({{"code", "1HGE13E"}, {"mode", "pvp"}}), 400},
    };
    auto c = raw();
    for (const Case& k : cases) {
        // Cut to 80 characters, or a failure in the deep or the huge case would flood the output.
        SCOPED_TRACE(std::string(k.method) + " ?" + k.query + " " + k.body.substr(0, 80));
        std::string path = "/lobby" + (k.query.empty() ? std::string() : "?" + k.query);
        auto res = std::string(k.method) == "GET" ? c.Get(path.c_str())
                                                  : c.Post(path.c_str(), k.body, "application/json");
        ASSERT_TRUE(res) << "the server must answer";
        EXPECT_EQ(res->status, k.status);
        // With exceptions turned off, text that is not JSON gives a discarded value. That is no
        // object, so the next check fails and prints the body.
        json j = json::parse(res->body, nullptr, false);
        ASSERT_TRUE(j.is_object()) << res->body;
        EXPECT_EQ(j["ok"], false);
        ASSERT_TRUE(j["error"].is_string());
        EXPECT_FALSE(j["error"].get<std::string>().empty());
    }
    // Other paths and methods answer in the same form.
    auto other = c.Get("/admin");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
    EXPECT_EQ(json::parse(other->body)["ok"], false);

    // Nothing of the above changed anything, and the server is still up.
    EXPECT_DOUBLE_EQ(balance(good), 50.0);
    // Exactly 10 is still accepted, the other side of the 10.01 refused above: 50 + 10 = 60.
    auto ten = c.Post("/lobby?action=add_dust", body({{"serial", good}, {"amount", 10.0}}), "application/json");
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->status, 200);
    EXPECT_DOUBLE_EQ(balance(good), 60.0);
}

TEST_F(LobbyServer, ConcurrentPurchasesWithFundsForOneSucceedOnce) {
    // One round may pass without the two requests ever overlapping, so the race is repeated, each
    // time with a fresh serial and a full balance.
    constexpr int kRounds = 12;
    for (int i = 0; i < kRounds; ++i) fund(serial_for(i), 111.0);  // enough for either item, not both

    for (int i = 0; i < kRounds; ++i) {
        const std::string serial = serial_for(i);
        Outcome hat, box;
        std::atomic<int> ready{0};
        auto racer = [&](const char* item, Outcome& out) {
            // Each thread counts itself before it waits, so neither buys until both are running.
            // Spinning lets them go at nearly the same moment, which a sleep would not.
            ++ready;
            while (ready < 2) {
            }
            buy(serial, item, out);
        };
        // std::thread copies its arguments, so std::ref is needed for the racer to fill in this
        // very Outcome.
        std::thread a(racer, "cursor_hat", std::ref(hat));
        std::thread b(racer, "music_box", std::ref(box));
        a.join();
        b.join();
        // Drained only after both joins, so both answers are queued by now and the callbacks write
        // to hat and box on this thread alone.
        test_answers()->drain();
        SCOPED_TRACE(serial);
        ASSERT_EQ(hat.successes + box.successes, 1);
        ASSERT_EQ(hat.failures + box.failures, 1);
        // Exactly one failure is certain by now, so the chosen outcome has an error to read. If
        // the hat won, 11 is left for a box at 111; if the box won, 0 is left for a hat at 100.
        const Outcome& lost = hat.failures ? hat : box;
        EXPECT_EQ(lost.errors[0], "Not enough Vorivo Duvu");
        double left = balance(serial);
        EXPECT_DOUBLE_EQ(left, hat.successes ? 11.0 : 0.0);
    }

    // Many buyers of one item with funds for one: one success, no negative balance.
    const std::string serial = serial_for(99);
    fund(serial, 100.0);
    constexpr int kBuyers = 8;
    // Given its full size before any thread starts, because the callbacks keep references to the
    // elements and growing the vector would move them.
    std::vector<Outcome> outs(kBuyers);
    std::atomic<int> ready{0};
    std::vector<std::thread> buyers;
    for (int i = 0; i < kBuyers; ++i) {
        // The index is captured by value, since the loop goes on changing i while the threads run.
        buyers.emplace_back([&, i] {
            ++ready;
            while (ready < kBuyers) {
            }
            buy(serial, "cursor_hat", outs[static_cast<size_t>(i)]);
        });
    }
    for (auto& t : buyers) t.join();
    test_answers()->drain();
    // Only successes are counted; the losers' errors are not compared. The balance of 0 shows that
    // one purchase was charged, as a second would have left -100.
    int wins = 0;
    for (const Outcome& o : outs) wins += o.successes;
    EXPECT_EQ(wins, 1);
    EXPECT_DOUBLE_EQ(balance(serial), 0.0);
}
