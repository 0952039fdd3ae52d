// Several real inkclash-lobby processes on one PostgreSQL database (a
// throwaway server in a temporary folder): one shared balance, limits that
// hold across processes, one winner of a purchase race spread over both,
// a database restart and lost connections survived with 503 answers and no
// wrong balance, and the schema made and versioned by the server itself.
// Skipped, saying why, where no PostgreSQL server can be started.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "lobby_test_support.h"
#include "pg_connection.h"
#include "scratch_postgres.h"

using namespace lobby_test;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Answer {
    int status = 0;  // 0: no answer at all
    json body;
    std::string retry_after;
};

Answer call(int port, const std::string& method, const std::string& query, const json& body = nullptr) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(15, 0);
    const std::string path = "/lobby?action=" + query;
    auto res = method == "GET" ? c.Get(path) : c.Post(path, body.dump(), "application/json");
    Answer a;
    if (!res) return a;
    a.status = res->status;
    a.body = json::parse(res->body, nullptr, false);
    a.retry_after = res->get_header_value("Retry-After");
    return a;
}

Answer award(int port, const std::string& serial, double amount) {
    return call(port, "POST", "add_dust", {{"serial", serial}, {"amount", amount}});
}

Answer buy(int port, const std::string& serial, const std::string& item) {
    return call(port, "POST", "buy_item", {{"serial", serial}, {"item_id", item}});
}

Answer dust(int port, const std::string& serial) { return call(port, "GET", "get_dust&serial=" + serial + "&t=1"); }

std::string serial_for(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "IC-PGSQ-%04d-ZZ%02d", i, i % 100);
    return buf;
}

const json kUnavailable = {{"ok", false}, {"error", "Server unavailable, try again later"}};

class LobbyPostgres : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = ScratchPostgres::unavailable_reason();
        if (!why.empty()) GTEST_SKIP() << "no PostgreSQL server here: " << why;
        postgres_.emplace();
        ASSERT_TRUE(postgres_->started()) << postgres_->error();
    }

    // Another inkclash-lobby on the database.
    LobbyProcess& lobby(std::vector<std::string> args = {}, const std::string& database = "inkclash") {
        lobbies_.push_back(std::make_unique<LobbyProcess>(postgres_->url(database), std::move(args),
                                                          dir_.file("lobby" + std::to_string(lobbies_.size()) + ".log")));
        return *lobbies_.back();
    }
    // Gives a serial this balance through the real award action.
    void fund(int port, const std::string& serial, double amount) {
        while (amount > 1e-9) {
            double step = std::min(amount, 10.0);
            ASSERT_EQ(award(port, serial, step).status, 200);
            amount -= step;
        }
    }
    // A connection of the test's own, to look into the database.
    std::unique_ptr<PgConnection> look(const std::string& database = "inkclash") {
        return std::make_unique<PgConnection>(postgres_->url(database),
                                              std::initializer_list<std::pair<const char*, const char*>>{});
    }

    TempDir dir_;
    std::optional<ScratchPostgres> postgres_;
    std::vector<std::unique_ptr<LobbyProcess>> lobbies_;
};

}  // namespace

TEST_F(LobbyPostgres, TwoProcessesShareBalancesScoresAndCloudCopies) {
    LobbyProcess& one = lobby();
    // The other names the same database by a libpq keyword/value string.
    lobbies_.push_back(std::make_unique<LobbyProcess>(
        "host=127.0.0.1 port=" + std::to_string(postgres_->port()) + " user=lobby dbname=inkclash",
        std::vector<std::string>{}, dir_.file("keywords.log")));
    LobbyProcess& two = *lobbies_.back();
    ASSERT_TRUE(one.started()) << one.log();
    ASSERT_TRUE(two.started()) << two.log();
    const std::string a = serial_for(1);

    EXPECT_EQ(award(one.port(), a, 10).body["dust"], 10.0);
    EXPECT_EQ(award(two.port(), a, 5).body["dust"], 15.0) << "one balance, whichever process answers";
    EXPECT_EQ(dust(one.port(), a).body["dust"], 15.0);

    ASSERT_EQ(call(one.port(), "POST", "submit_score", {{"serial", a}, {"name", "Pixel"}, {"level", 3}, {"kills", 30}})
                  .status,
              200);
    json board = call(two.port(), "GET", "leaderboard").body["leaderboard"];
    EXPECT_EQ(board, json::array({{{"name", "Pixel"}, {"level", 3}, {"kills", 30}}}));

    ASSERT_EQ(call(two.port(), "POST", "sync_profile", {{"serial", a}, {"name", "Zoë"}, {"level", 9}}).status, 200);
    json copy = call(one.port(), "GET", "fetch_profile&serial=" + a + "&t=1").body;
    EXPECT_EQ(copy["name"], "Zoë");
    EXPECT_EQ(copy["level"], 9);
    EXPECT_EQ(copy["dust"], 15.0);

    // Names of one serial stored through both processes at once: it still
    // keeps only its eight most recent.
    const std::string b = serial_for(2);
    ASSERT_EQ(award(one.port(), b, 1).status, 200);
    auto submit = [&](int port, int first) {
        for (int i = first; i < first + 6; ++i) {
            auto r = call(port, "POST", "submit_score",
                          {{"serial", b}, {"name", "B" + std::to_string(i)}, {"level", 1}, {"kills", 100 + i}});
            EXPECT_EQ(r.status, 200);
        }
    };
    std::thread t1(submit, one.port(), 0), t2(submit, two.port(), 6);
    t1.join();
    t2.join();
    int names_of_b = 0;
    const json rows = call(one.port(), "GET", "leaderboard").body["leaderboard"];
    for (const json& row : rows) names_of_b += row["name"].get<std::string>()[0] == 'B';
    EXPECT_EQ(names_of_b, 8) << rows;
}

TEST_F(LobbyPostgres, AwardAndNewSerialLimitsHoldAcrossProcesses) {
    const std::vector<std::string> limits = {"--award-bucket", "50", "--award-refill", "0", "--new-serials-per-hour",
                                             "4"};
    LobbyProcess& one = lobby(limits);
    LobbyProcess& two = lobby(limits);
    ASSERT_TRUE(one.started()) << one.log();
    ASSERT_TRUE(two.started()) << two.log();

    // Turn about, one serial: the bucket holds five awards of 10 in all.
    const std::string a = serial_for(10);
    int granted = 0;
    for (int i = 0; i < 10; ++i) {
        Answer r = award(i % 2 ? two.port() : one.port(), a, 10);
        if (r.status == 200) {
            ++granted;
        } else {
            EXPECT_EQ(r.status, 429);
            EXPECT_EQ(r.body, (json{{"ok", false}, {"error", "Too many awards"}}));
        }
    }
    EXPECT_EQ(granted, 5);
    EXPECT_EQ(dust(two.port(), a).body["dust"], 50.0);

    // At once, from both processes: still five.
    const std::string b = serial_for(11);
    std::atomic<int> granted_b{0};
    auto flood = [&](int port) {
        for (int i = 0; i < 8; ++i) granted_b += award(port, b, 10).status == 200;
    };
    std::thread t1(flood, one.port()), t2(flood, two.port());
    t1.join();
    t2.join();
    EXPECT_EQ(granted_b, 5);
    EXPECT_EQ(dust(one.port(), b).body["dust"], 50.0);

    // New serials from one address, turn about: two more after a and b.
    int admitted = 0;
    for (int i = 0; i < 6; ++i) {
        Answer r = award(i % 2 ? two.port() : one.port(), serial_for(20 + i), 1);
        if (r.status == 200) {
            ++admitted;
        } else {
            EXPECT_EQ(r.body, (json{{"ok", false}, {"error", "Too many new serials"}}));
        }
    }
    EXPECT_EQ(admitted, 2);
}

// Waits until the process's log holds `text`.
bool log_says(const LobbyProcess& p, const std::string& text, std::chrono::seconds limit = 15s) {
    const auto until = Clock::now() + limit;
    while (p.log().find(text) == std::string::npos) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST_F(LobbyPostgres, TheRequestAllowanceOfAnAddressIsSplitBetweenProcesses) {
    const std::vector<std::string> limits = {"--address-burst", "20", "--address-refill", "0"};
    LobbyProcess& one = lobby(limits);
    ASSERT_TRUE(one.started()) << one.log();
    EXPECT_TRUE(log_says(one, "lobby processes on this database: 1")) << one.log();
    LobbyProcess& two = lobby(limits);
    ASSERT_TRUE(two.started()) << two.log();
    ASSERT_TRUE(log_says(two, "lobby processes on this database: 2")) << two.log();
    ASSERT_TRUE(log_says(one, "lobby processes on this database: 2")) << one.log();

    // Turn about and then all at one: the address gets its 20 from both
    // together, not 20 from each.
    int passed = 0;
    for (int i = 0; i < 40; ++i) {
        Answer r = call(i % 2 || i >= 30 ? two.port() : one.port(), "GET", "leaderboard");
        if (r.status == 200) {
            ++passed;
        } else {
            ASSERT_EQ(r.status, 429) << r.body;
            EXPECT_EQ(r.body, (json{{"ok", false}, {"error", "Too many requests"}}));
        }
    }
    EXPECT_EQ(passed, 20);

    // A process that stops says so; the other takes the whole allowance again.
    EXPECT_EQ(two.stop(), 0);
    const std::string alone = "lobby processes on this database: 1";
    auto times_alone = [&] {
        const std::string log = one.log();
        int n = 0;
        for (size_t at = log.find(alone); at != std::string::npos; at = log.find(alone, at + 1)) ++n;
        return n;
    };
    const auto until = Clock::now() + 15s;
    while (times_alone() < 2 && Clock::now() < until) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(times_alone(), 2) << one.log();
}

TEST_F(LobbyPostgres, APurchaseRaceSpreadOverTwoProcessesHasOneWinner) {
    // One address sends hundreds of requests here: only the purchases are
    // under test.
    const std::vector<std::string> limits = {"--award-bucket", "1e6", "--new-serials-per-hour", "1000",
                                             "--address-burst", "1e6"};
    LobbyProcess& one = lobby(limits);
    LobbyProcess& two = lobby(limits);
    ASSERT_TRUE(one.started()) << one.log();
    ASSERT_TRUE(two.started()) << two.log();

    // Funds for either item, not both: one buyer on each process.
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        const std::string serial = serial_for(100 + round);
        fund(one.port(), serial, 111);
        Answer hat, box;
        std::atomic<int> ready{0};
        auto racer = [&](int port, const char* item, Answer& out) {
            ++ready;
            while (ready < 2) {
            }
            out = buy(port, serial, item);
        };
        std::thread a(racer, one.port(), "cursor_hat", std::ref(hat));
        std::thread b(racer, two.port(), "music_box", std::ref(box));
        a.join();
        b.join();
        SCOPED_TRACE(serial);
        ASSERT_EQ(hat.status, 200);
        ASSERT_EQ(box.status, 200);
        ASSERT_EQ((hat.body["ok"] == true) + (box.body["ok"] == true), 1) << hat.body << box.body;
        const Answer& lost = hat.body["ok"] == true ? box : hat;
        EXPECT_EQ(lost.body["error"], "Not enough Vorivo Duvu");
        json left = dust(two.port(), serial).body;
        EXPECT_EQ(left["dust"], hat.body["ok"] == true ? 11.0 : 0.0);
        EXPECT_EQ(left["owned_items"].size(), 1u);
    }

    // Eight buyers of one item, four on each process, funds for one.
    const std::string serial = serial_for(199);
    fund(two.port(), serial, 100);
    constexpr int kBuyers = 8;
    std::vector<Answer> answers(kBuyers);
    std::atomic<int> ready{0};
    std::vector<std::thread> buyers;
    for (int i = 0; i < kBuyers; ++i) {
        buyers.emplace_back([&, i] {
            ++ready;
            while (ready < kBuyers) {
            }
            answers[static_cast<size_t>(i)] = buy(i % 2 ? two.port() : one.port(), serial, "cursor_hat");
        });
    }
    for (auto& t : buyers) t.join();
    int wins = 0;
    for (const Answer& a : answers) {
        ASSERT_EQ(a.status, 200);
        wins += a.body["ok"] == true;
        if (a.body["ok"] != true) {
            EXPECT_TRUE(a.body["error"] == "Already owned" || a.body["error"] == "Not enough Vorivo Duvu") << a.body;
        }
    }
    EXPECT_EQ(wins, 1);
    EXPECT_EQ(dust(one.port(), serial).body, (json{{"ok", true}, {"dust", 0.0}, {"owned_items", {"cursor_hat"}}}));
}

TEST_F(LobbyPostgres, ADatabaseRestartAnswers503AndThenRecovers) {
    // The steady load below is one address: its request allowance is not
    // under test.
    LobbyProcess& one = lobby({"--address-burst", "1e6", "--award-bucket", "1e6"});
    ASSERT_TRUE(one.started()) << one.log();
    const std::string a = serial_for(30);
    fund(one.port(), a, 10);
    ASSERT_EQ(call(one.port(), "POST", "submit_score", {{"serial", a}, {"name", "Pixel"}, {"level", 1}, {"kills", 3}})
                  .status,
              200);

    // Awards keep coming while the database goes down and comes back.
    std::atomic<bool> stop_load{false};
    std::atomic<int> load_ok{0}, load_unavailable{0}, load_other{0};
    const std::string b = serial_for(31);
    std::thread load([&] {
        const auto until = Clock::now() + 60s;
        while (!stop_load && Clock::now() < until) {
            Answer r = award(one.port(), b, 0.5);
            if (r.status == 200) {
                ++load_ok;
            } else if (r.status == 503 && r.body == kUnavailable) {
                ++load_unavailable;
            } else {
                ++load_other;
            }
            std::this_thread::sleep_for(5ms);
        }
    });
    std::this_thread::sleep_for(300ms);

    ASSERT_TRUE(postgres_->stop());
    // Every action answers 503 in the endpoint's JSON form; none crashes the lobby.
    struct Request {
        const char* method;
        std::string query;
        json body;
    };
    const Request requests[] = {
        {"GET", "get_dust&serial=" + a + "&t=1", nullptr},
        {"GET", "leaderboard", nullptr},
        {"GET", "fetch_profile&serial=" + a + "&t=1", nullptr},
        {"POST", "add_dust", {{"serial", a}, {"amount", 10}}},
        {"POST", "buy_item", {{"serial", a}, {"item_id", "cursor_hat"}}},
        {"POST", "submit_score", {{"serial", a}, {"name", "Pixel"}, {"level", 2}, {"kills", 9}}},
        {"POST", "sync_profile", {{"serial", a}, {"name", "Pixel"}}},
        {"POST", "register", {{"code", "1HGE13E"}, {"name", "Pixel"}, {"mode", "pvp"}}},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.query);
        const auto t0 = Clock::now();
        Answer got = call(one.port(), r.method, r.query, r.body);
        EXPECT_EQ(got.status, 503);
        EXPECT_EQ(got.body, kUnavailable);
        EXPECT_EQ(got.retry_after, "1");
        EXPECT_LT(Clock::now() - t0, 6s) << "a database that is down costs a request no long wait";
    }
    EXPECT_TRUE(one.alive());

    ASSERT_TRUE(postgres_->start());
    Answer back;
    const auto until = Clock::now() + 20s;
    do {
        std::this_thread::sleep_for(100ms);
        back = dust(one.port(), a);
    } while (back.status != 200 && Clock::now() < until);
    ASSERT_EQ(back.status, 200) << one.log();
    EXPECT_EQ(back.body, (json{{"ok", true}, {"dust", 10.0}, {"owned_items", json::array()}}))
        << "what was refused while the database was down never landed";
    EXPECT_EQ(award(one.port(), a, 10).body["dust"], 20.0);
    EXPECT_EQ(call(one.port(), "GET", "leaderboard").body["leaderboard"][0]["kills"], 3);

    std::this_thread::sleep_for(300ms);
    stop_load = true;
    load.join();
    EXPECT_GT(load_ok, 0);
    EXPECT_GT(load_unavailable, 0);
    EXPECT_EQ(load_other, 0) << "only 200 or 503, never another failure";
    // Every award answered 200 landed; one that met the restart at its very
    // commit may have landed without its answer, nothing more.
    const double got = dust(one.port(), b).body["dust"].get<double>();
    EXPECT_GE(got, 0.5 * load_ok);
    EXPECT_LE(got, 0.5 * (load_ok + load_unavailable));
    EXPECT_TRUE(one.alive());

    const std::string log = one.log();
    EXPECT_NE(log.find("database connection lost"), std::string::npos) << log;
    EXPECT_NE(log.find("database connection back"), std::string::npos) << log;
    EXPECT_NE(log.find("GET get_dust 503"), std::string::npos) << log;
    EXPECT_EQ(log.find(" 500 "), std::string::npos) << log;
}

TEST_F(LobbyPostgres, ConnectionsTheDatabaseEndsAreReplacedUnnoticed) {
    LobbyProcess& one = lobby();
    ASSERT_TRUE(one.started()) << one.log();
    const std::string a = serial_for(40);
    fund(one.port(), a, 10);

    auto db = look();
    PgResult ended = db->exec(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'inkclash-lobby'");
    ASSERT_GE(ended.rows(), 1);
    std::this_thread::sleep_for(200ms);
    // The first request finds its connection gone before anything of it
    // reached the database, so it runs again on a new one.
    for (int i = 0; i < 5; ++i) {
        Answer r = award(one.port(), a, 1);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body["dust"], 11.0 + i);
    }
}

TEST_F(LobbyPostgres, AConnectionLostInsideAPurchaseAnswers503AndTakesNothing) {
    LobbyProcess& one = lobby();
    ASSERT_TRUE(one.started()) << one.log();
    const std::string a = serial_for(50);
    fund(one.port(), a, 100);

    // Hold the serial's row so the lobby's purchase waits inside its
    // transaction, then end the lobby's session there.
    auto holder = look();
    holder->run("BEGIN");
    holder->exec("SELECT 1 FROM balances WHERE serial = $1 FOR UPDATE", {a});
    Answer bought;
    std::thread buyer([&] { bought = buy(one.port(), a, "cursor_hat"); });
    auto db = look();
    int waiting = 0;
    for (int i = 0; i < 200 && waiting == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        waiting = db->exec(
                        "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'inkclash-lobby'"
                        " AND wait_event_type = 'Lock'")
                      .integer(0, 0);
    }
    ASSERT_EQ(waiting, 1) << "the purchase waits for the row";
    db->exec(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'inkclash-lobby'"
        " AND wait_event_type = 'Lock'");
    buyer.join();
    holder->run("ROLLBACK");
    EXPECT_EQ(bought.status, 503);
    EXPECT_EQ(bought.body, kUnavailable);

    EXPECT_EQ(dust(one.port(), a).body, (json{{"ok", true}, {"dust", 100.0}, {"owned_items", json::array()}}))
        << "nothing taken, nothing given";
    EXPECT_EQ(buy(one.port(), a, "cursor_hat").body,
              (json{{"ok", true}, {"dust", 0.0}, {"owned_items", {"cursor_hat"}}}));
    EXPECT_TRUE(one.alive());
}

TEST_F(LobbyPostgres, TheServerMakesAndVersionsItsSchema) {
    ASSERT_TRUE(postgres_->create_database("fresh"));
    // Two processes starting at once on an empty database take turns.
    std::unique_ptr<LobbyProcess> one, two;
    std::thread t1([&] { one = std::make_unique<LobbyProcess>(postgres_->url("fresh"), std::vector<std::string>{},
                                                              dir_.file("one.log")); });
    std::thread t2([&] { two = std::make_unique<LobbyProcess>(postgres_->url("fresh"), std::vector<std::string>{},
                                                              dir_.file("two.log")); });
    t1.join();
    t2.join();
    ASSERT_TRUE(one->started()) << one->log();
    ASSERT_TRUE(two->started()) << two->log();

    auto db = look("fresh");
    PgResult version = db->exec("SELECT version FROM lobby_schema");
    ASSERT_EQ(version.rows(), 1);
    EXPECT_EQ(version.integer(0, 0), 1);
    PgResult tables = db->exec(
        "SELECT string_agg(table_name, ',' ORDER BY table_name) FROM information_schema.tables"
        " WHERE table_schema = 'public'");
    EXPECT_EQ(tables.text(0, 0),
              "balances,cloud_profiles,lobby_processes,lobby_schema,new_serials,owned_items,registrations,scores");

    const std::string a = serial_for(60);
    fund(one->port(), a, 7.25);
    ASSERT_EQ(call(two->port(), "POST", "register", {{"code", "2RVXTX"}, {"name", "Zoë"}, {"mode", "pvp"}}).status,
              200);
    EXPECT_EQ(one->stop(), 0);
    EXPECT_EQ(two->stop(), 0);
    PgResult reg = db->exec("SELECT code || '|' || name || '|' || mode FROM registrations");
    ASSERT_EQ(reg.rows(), 1);
    EXPECT_EQ(reg.text(0, 0), "2RVXTX|Zoë|pvp");

    // Started again, it keeps what is there.
    LobbyProcess again(postgres_->url("fresh"), {}, dir_.file("again.log"));
    ASSERT_TRUE(again.started()) << again.log();
    EXPECT_EQ(dust(again.port(), a).body["dust"], 7.25);
    EXPECT_EQ(again.stop(), 0);
    EXPECT_EQ(db->exec("SELECT count(*) FROM lobby_schema").integer(0, 0), 1);

    // A database written by a newer server is left alone.
    db->exec("UPDATE lobby_schema SET version = 99");
    LobbyProcess older(postgres_->url("fresh"), {}, dir_.file("older.log"));
    EXPECT_FALSE(older.started());
    EXPECT_EQ(older.stop(), 1);
    EXPECT_NE(older.log().find("schema version 99"), std::string::npos) << older.log();
    EXPECT_EQ(db->exec("SELECT version FROM lobby_schema").integer(0, 0), 99);
}

TEST_F(LobbyPostgres, BadDatabaseSettingsStopTheStartWithoutShowingThePassword) {
    const std::string exe = std::string(INKCLASH_BINARY_DIR) + "/inkclash-lobby";
    const std::string port = std::to_string(postgres_->port());
    struct Case {
        std::string db;
        std::vector<std::string> extra;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"postgresql://lobby:s3cret@127.0.0.1:" + std::to_string(unused_port()) + "/inkclash", {}, 1, "database"},
        {"postgresql://lobby:s3cret@127.0.0.1:" + port + "/nosuchdb", {}, 1, "nosuchdb"},
        {"postgresql://lobby:s3cret@127.0.0.1:%zz/inkclash", {}, 1, "not a valid PostgreSQL connection URI"},
        {"postgres://lobby:s3cret@127.0.0.1:" + port + "/inkclash?sslmode=bogus", {}, 1, "database"},
        {"postgresql://lobby:s3cret@127.0.0.1:" + port + "/inkclash?nonsense_key=1", {}, 1,
         "not a valid PostgreSQL connection URI"},
        {"host=127.0.0.1 port=" + port + " user=lobby password=s3cret dbname=inkclash nonsense=1", {}, 1,
         "not a valid PostgreSQL connection URI"},
        {"host=127.0.0.1 port=" + std::to_string(unused_port()) + " user=lobby password=s3cret dbname=inkclash", {},
         1, "database"},
        {"hots=127.0.0.1 dbname=inkclash", {}, 1, "not a valid PostgreSQL connection URI"},
        {postgres_->url(), {"--db-connections", "0"}, 2, "bad value"},
        {postgres_->url(), {"--db-wait", "-1"}, 2, "bad value"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.db);
        std::string command = "'" + exe + "' --port 0 --db '" + k.db + "'";
        for (const std::string& e : k.extra) command += " " + e;
        const auto t0 = Clock::now();
        FILE* p = popen((command + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        const int status = pclose(p);
        EXPECT_EQ(WEXITSTATUS(status), k.status) << out;
        EXPECT_NE(out.find(k.says), std::string::npos) << out;
        EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
        EXPECT_EQ(out.find("listening"), std::string::npos) << out;
        EXPECT_LT(Clock::now() - t0, 10s);
    }
}
