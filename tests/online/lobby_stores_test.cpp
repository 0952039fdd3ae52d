// Every lobby action against both stores of the real inkclash-lobby: a SQLite
// file, and a database on a throwaway PostgreSQL server. One table of
// requests and the exact answers expected, played in order against each, so
// both give the same answers under the same limits.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lobby_test_support.h"
#include "scratch_postgres.h"

using namespace lobby_test;
using nlohmann::json;

namespace {

// The serials play fixed parts in the table: A does most of the work, B only reads and tries to
// buy, C and D use up the remaining places for new serials, and E comes too late.
constexpr const char* kA = "IC-ST0R-AAAA-0001";
constexpr const char* kB = "IC-ST0R-BBBB-0002";
constexpr const char* kC = "IC-ST0R-CCCC-0003";
constexpr const char* kD = "IC-ST0R-DDDD-0004";
constexpr const char* kE = "IC-ST0R-EEEE-0005";

// One request with its expected answer. GET steps carry a null body, which is never sent. The
// repeat count is last so that its default applies to the rows that leave it out.
struct Step {
    const char* method;
    std::string query;  // after "?action="
    json body;          // POST only
    int status;
    json answer;        // exactly the answer's JSON
    int times = 1;      // sent this often: each answer before the last is a plain 200,
                        // the last one is compared
};

// Adds the given members to the success mark; with no argument the result is the bare mark, the
// whole answer to a plain write.
json ok(json members = json::object()) {
    json out = {{"ok", true}};
    for (auto& [k, v] : members.items()) out[k] = v;
    return out;
}

json refused(const std::string& error) { return {{"ok", false}, {"error", error}}; }

// An empty list still becomes an array, so the answer must contain the member even when nothing is
// owned. Numbers compare by value in this JSON library, so 100 and 100.0 count as equal.
json balance(double dust, std::vector<std::string> owned = {}) {
    return ok({{"dust", dust}, {"owned_items", owned}});
}

json score(const std::string& name, int level, int kills) {
    return {{"name", name}, {"level", level}, {"kills", kills}};
}

// The limits the table is written for: no refill, so what a bucket lets
// through never depends on how fast the machine is.
const std::vector<std::string> kLimits = {"--award-bucket", "105",          "--award-refill",     "0",
                                          "--new-serials-per-hour", "3",    "--names-per-serial", "2"};

// The rows form one story and not separate cases: balances, names and the count of new serials
// carry over. Inserting, moving or removing a row can change the answers expected further down.
std::vector<Step> steps() {
    // Claims more than the server will grant: a balance of 9999, a music box never bought, and an
    // equipped item that the shop does not know. The fetch after it shows what remains.
    const json copy = {{"serial", kA},
                       {"name", "Zoë"},
                       {"level", 12},
                       {"xp", 40},
                       {"kills", 321},
                       {"games", 17},
                       {"best_kills", 33},
                       {"dust", 9999},
                       {"owned_items", {"cursor_hat", "music_box"}},
                       {"equipped_items", {"music_box", "cursor_hat", "jetpack_3000"}},
                       {"active_scripts", {{"ON HIT", "HEAL"}}},
                       {"art_data", {{"char", "iVBORw0KGgo="}, {"pet", "AAAA"}}}};
    // Ten awards of 10 and one of 5 fill the bucket of 105, so even 0.5 more is refused; the hat
    // then leaves 5. Pixel drops off the leaderboard as the oldest of three names. B's failed
    // purchase and reads do not count as a new serial, or D would be the fourth and be refused.
    // The second sync sends just a level, so the next fetch has no name or pictures left.
    return {
        // Nothing stored yet.
        {"GET", "leaderboard", nullptr, 200, ok({{"leaderboard", json::array()}})},
        {"GET", std::string("get_dust&serial=") + kA + "&t=1", nullptr, 200, balance(0)},
        {"GET", std::string("fetch_profile&serial=") + kA + "&t=1", nullptr, 404, refused("No cloud profile")},
        // Awards up to the bucket, then refused without a change.
        {"POST", "add_dust", {{"serial", kA}, {"amount", 10}}, 200, balance(100), 10},
        {"POST", "add_dust", {{"serial", kA}, {"amount", 5}}, 200, balance(105)},
        {"POST", "add_dust", {{"serial", kA}, {"amount", 0.5}}, 429, refused("Too many awards")},
        {"GET", std::string("get_dust&serial=") + kA + "&t=1", nullptr, 200, balance(105)},
        // Purchases.
        {"POST", "buy_item", {{"serial", kA}, {"item_id", "cursor_hat"}}, 200, balance(5, {"cursor_hat"})},
        {"POST", "buy_item", {{"serial", kA}, {"item_id", "cursor_hat"}}, 200, refused("Already owned")},
        {"POST", "buy_item", {{"serial", kA}, {"item_id", "music_box"}}, 200, refused("Not enough Vorivo Duvu")},
        {"POST", "buy_item", {{"serial", kB}, {"item_id", "cursor_hat"}}, 200, refused("Not enough Vorivo Duvu")},
        {"POST", "buy_item", {{"serial", kA}, {"item_id", "golden_crown"}}, 400, refused("Unknown item")},
        {"GET", std::string("get_dust&serial=") + kA + "&t=1", nullptr, 200, balance(5, {"cursor_hat"})},
        {"GET", std::string("get_dust&serial=") + kB + "&t=1", nullptr, 200, balance(0)},
        // Scores: a serial keeps its two most recent names.
        {"POST", "submit_score", {{"serial", kA}, {"name", "Pixel"}, {"level", 4}, {"kills", 300}}, 200, ok()},
        {"POST", "submit_score", {{"serial", kA}, {"name", "Doodle"}, {"level", 2}, {"kills", 20}}, 200, ok()},
        {"POST", "submit_score", {{"serial", kA}, {"name", "Doodle"}, {"level", 3}, {"kills", 25}}, 200, ok()},
        {"POST", "submit_score", {{"serial", kA}, {"name", "Third"}, {"level", 1}, {"kills", 5}}, 200, ok()},
        {"POST", "submit_score", {{"serial", kC}, {"name", "Zoë"}, {"level", 30}, {"kills", 1500}}, 200, ok()},
        {"POST", "submit_score", {{"serial", kC}, {"name", "evil\u202Etxt"}, {"level", 1}, {"kills", 1}}, 400,
         refused("Invalid name")},
        {"GET", "leaderboard", nullptr, 200,
         ok({{"leaderboard", {score("Zoë", 30, 1500), score("Doodle", 3, 25), score("Third", 1, 5)}}})},
        // The cloud copy keeps the server's balance and only owned, known items.
        {"POST", "sync_profile", copy, 200, ok()},
        {"GET", std::string("fetch_profile&serial=") + kA + "&t=1", nullptr, 200,
         ok({{"name", "Zoë"},
             {"level", 12},
             {"xp", 40},
             {"kills", 321},
             {"games", 17},
             {"best_kills", 33},
             {"dust", 5.0},
             {"owned_items", {"cursor_hat"}},
             {"equipped_items", {"cursor_hat"}},
             {"active_scripts", {{"ON HIT", "HEAL"}}},
             {"art_data", {{"char", "iVBORw0KGgo="}, {"pet", "AAAA"}}}})},
        {"POST", "sync_profile", {{"serial", kA}, {"level", 13}}, 200, ok()},
        {"GET", std::string("fetch_profile&serial=") + kA + "&t=1", nullptr, 200,
         ok({{"level", 13}, {"dust", 5.0}, {"owned_items", {"cursor_hat"}}})},
        // Matchmaking.
        {"POST", "register", {{"code", "1hge13e"}, {"name", "Pixel"}, {"mode", "pvp"}}, 200, ok()},
        {"POST", "register", {{"code", "1hge13e"}, {"name", "Pixel"}, {"mode", "coop"}}, 400, refused("Invalid mode")},
        // New serials: A and C came already; D is the third, E one too many.
        {"POST", "add_dust", {{"serial", kD}, {"amount", 1}}, 200, balance(1)},
        {"POST", "sync_profile", {{"serial", kE}, {"name", "Newbie"}}, 429, refused("Too many new serials")},
        {"POST", "submit_score", {{"serial", kE}, {"name", "Newbie"}, {"level", 1}, {"kills", 1}}, 429,
         refused("Too many new serials")},
        {"POST", "add_dust", {{"serial", kE}, {"amount", 1}}, 429, refused("Too many new serials")},
        {"GET", std::string("get_dust&serial=") + kE + "&t=1", nullptr, 200, balance(0)},
        {"POST", "submit_score", {{"serial", kA}, {"name", "Third"}, {"level", 2}, {"kills", 6}}, 200, ok()},
        {"POST", "add_dust", {{"serial", kD}, {"amount", 1}}, 200, balance(2)},
        // Malformed requests never reach the store.
        {"GET", "get_dust&serial=IC-ST0R-AAAA-000", nullptr, 400, refused("Invalid serial")},
        {"POST", "get_dust", json::object(), 405, refused("Use GET for get_dust")},
        {"POST", "add_dust", {{"serial", kA}, {"amount", "5"}}, 400, refused("Invalid amount")},
    };
}

// The parameter picks the store. Either way SetUp ends with one string, a database URL or a file
// path, which the server takes as the same argument, so the test body needs no cases.
class LobbyStores : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgres") {
            const std::string why = ScratchPostgres::unavailable_reason();
            // Skipping in SetUp also keeps the test body from running, so a machine without
            // PostgreSQL reports a skip with its reason and not a failure.
            if (!why.empty()) GTEST_SKIP() << "no PostgreSQL server here: " << why;
            postgres_.emplace();
            ASSERT_TRUE(postgres_->started()) << postgres_->error();
            db_ = postgres_->url();
        } else {
            db_ = dir_.file("lobby.db");
        }
    }

    // Needed for both stores, since the server's log goes here even when the data is in
    // PostgreSQL.
    TempDir dir_;
    // Stays empty in the SQLite run. The lobby server is a local of the test body, so it is gone
    // before this database server is destroyed.
    std::optional<ScratchPostgres> postgres_;
    std::string db_;
};

}  // namespace

TEST_P(LobbyStores, EveryActionAnswersAsTheTableSays) {
    // A new server on an empty store, with the limits the table assumes; other limits would shift
    // the points at which awards, names and new serials are cut off.
    LobbyProcess server(db_, kLimits, dir_.file("lobby.log"));
    ASSERT_TRUE(server.started()) << server.log();
    httplib::Client c("127.0.0.1", server.port());
    c.set_read_timeout(10, 0);
    int n = 0;
    for (const Step& s : steps()) {
        ++n;
        // The number is the row's position counted from 1, which tells apart rows that send the
        // same request at different points of the story.
        SCOPED_TRACE("step " + std::to_string(n) + ": " + s.method + " " + s.query + " " + s.body.dump());
        // For the row sent ten times, nine answers need only status 200, while their balances
        // climb from 10 to 90. The tenth is compared in full and must show 100.
        for (int i = 1; i <= s.times; ++i) {
            const std::string path = "/lobby?action=" + s.query;
            auto res = std::string(s.method) == "GET" ? c.Get(path) : c.Post(path, s.body.dump(), "application/json");
            ASSERT_TRUE(res) << "no answer";
            // An answer that is not JSON gives a discarded value instead of an exception, and the
            // comparison below then fails with the body in the message.
            const json got = json::parse(res->body, nullptr, false);
            if (i < s.times) {
                ASSERT_EQ(res->status, 200) << res->body;
                continue;
            }
            // A mismatch is recorded and the run goes on, so one pass shows every differing row.
            // Later ones may differ merely because an earlier step went wrong.
            EXPECT_EQ(res->status, s.status) << res->body;
            // The whole document is compared, so a member too many fails just as a missing one
            // does.
            EXPECT_EQ(got, s.answer);
        }
    }
    EXPECT_EQ(server.stop(), 0);
}

// Each store's name becomes the ending of the test's name, so one store can be run by a filter.
// These names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(BothStores, LobbyStores, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
