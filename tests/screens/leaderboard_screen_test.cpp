// The leaderboard: local profiles from a real database merged with the global
// list as the lobby client reads it from a loopback server, then drawn.
#include "screens/leaderboard_screen.h"

#include <gtest/gtest.h>

#include "online/lobby_test_support.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/palette.h"
#include "storage/storage_fixture.h"

namespace {

// These must match the drawn colours exactly, since rows and tags are recognised by colour alone.
constexpr Color SELF_BAND{255, 243, 204};
constexpr Color EVEN_BAND{248, 248, 252};
constexpr Color LOCAL_TAG{220, 235, 255};
constexpr Color ONLINE_TAG{220, 248, 230};

// Top of a row, with ranks counted from 1: rank 1 is at y 175, rank 4 at 175 + 34 * 3 = 277.
int row_y(int rank) { return 175 + 34 * (rank - 1); }

class LeaderboardScreen : public ::testing::Test {
protected:
    void SetUp() override {
        set_screen_size(1280, 720);
        // The board outlives a single test, so it is emptied before and after each one; otherwise
        // a list fetched by one test could show up in the next.
        lobby_test::test_board().replace({});
    }
    void TearDown() override { lobby_test::test_board().replace({}); }

    // A profile with its stored total kills and Art Pass level.
    void add_profile(const std::string& name, int kills, int level = 1) {
        // The asserts return only from this helper, which is why it returns void; the calling test
        // still runs on after a failure.
        std::optional<int> id = db.create_profile(name);
        ASSERT_TRUE(id);
        ASSERT_TRUE(db.save_progress(*id, level, 0, kills, 1, kills));
    }
    std::vector<RankingEntry> ranking(const Leaderboard& online) {
        return build_leaderboard_ranking(db.list_profiles(), online);
    }
    SurfacePtr draw(const Leaderboard& online, const std::string& pname) {
        SurfacePtr s = make_surface(1280, 720);
        draw_leaderboard_screen(s.get(), db, online, 0, pname, 3);
        return s;
    }
    // Whether a pixel of `c` lies in the given row between the name column and the level column.
    static bool row_has(SDL_Surface* s, int rank, Color c) {
        // Searches an area because the tag follows the name and so has no fixed x. One exact pixel
        // is enough.
        const int y = row_y(rank);
        for (int x = 180; x < 430; ++x)
            for (int dy = 2; dy < 20; ++dy)
                if (get_pixel(s, x, y + dy) == c) return true;
        return false;
    }

    // Must stay declared before db: members are destroyed in reverse order, so the database is
    // closed before its directory goes away.
    TempDir dir;
    ProfileDB db{test_locations(dir, false)};
};

std::vector<std::string> names(const std::vector<RankingEntry>& rows) {
    std::vector<std::string> out;
    for (const RankingEntry& r : rows) out.push_back(r.name);
    return out;
}

TEST_F(LeaderboardScreen, PlaceholdersStandInForAnEmptyGlobalList) {
    add_profile("Pixel", 300, 4);
    const std::vector<RankingEntry> rows = ranking({});
    EXPECT_EQ(names(rows), (std::vector<std::string>{"GamerGod99", "ArtNinja", "ScribbleBoss", "PencilKnight",
                                                     "EraserKing", "Pixel", "SketchPro", "DoodleDemon"}));
    // Indexes count from 0, so rows[5] is rank 6. The fields are name, kills, level and whether
    // the row is local.
    EXPECT_EQ(rows[5], (RankingEntry{"Pixel", 300, 4, true}));
    EXPECT_EQ(rows[0], (RankingEntry{"GamerGod99", 1250, 50, false}));

    SurfacePtr s = draw({}, "Pixel");
    // At x 690 the row's background shows, clear of the text columns. Rank 6 would have the even
    // band, so this also proves that the player's highlight wins over it.
    EXPECT_EQ(get_pixel(s.get(), 690, row_y(6) + 12), SELF_BAND) << "the player's own row is highlighted";
    EXPECT_TRUE(row_has(s.get(), 6, LOCAL_TAG));
    EXPECT_FALSE(row_has(s.get(), 6, ONLINE_TAG));
    EXPECT_TRUE(row_has(s.get(), 7, ONLINE_TAG)) << "placeholders look like online rows";
    EXPECT_EQ(get_pixel(s.get(), 690, row_y(4) + 12), EVEN_BAND);
    EXPECT_EQ(get_pixel(s.get(), 690, row_y(5) + 12), COL_WHITE) << "odd ranks sit on the card";
    EXPECT_EQ(get_pixel(s.get(), 690, row_y(8) + 12), EVEN_BAND);
    // Rank 10 is even and would show the even band if it had a row, so white here means that no
    // row was drawn.
    EXPECT_EQ(get_pixel(s.get(), 690, row_y(10) + 12), COL_WHITE) << "eight rows only";
    // Medals for the first three ranks, left of the rank number.
    EXPECT_EQ(get_pixel(s.get(), 108, row_y(1) + 11), Color(255, 215, 0));
    EXPECT_EQ(get_pixel(s.get(), 108, row_y(2) + 11), Color(192, 192, 192));
    EXPECT_EQ(get_pixel(s.get(), 108, row_y(3) + 11), Color(205, 127, 50));
    // Covers the medal column from rank 4 through rank 8. The asserts stop at the first wrong
    // pixel instead of reporting each one.
    for (int y = row_y(4); y < row_y(9); ++y)
        for (int x = 100; x < 130; ++x) {
            const Color c = get_pixel(s.get(), x, y);
            ASSERT_NE(c, Color(255, 215, 0)) << "no medal from rank 4 on";
            ASSERT_NE(c, Color(205, 127, 50)) << "no medal from rank 4 on";
        }

    // Another profile's row is not highlighted, though local.
    SurfacePtr other = draw({}, "Somebody");
    EXPECT_EQ(get_pixel(other.get(), 690, row_y(6) + 12), EVEN_BAND);
}

TEST_F(LeaderboardScreen, LocalProfilesHideOnlineNamesakesAndWinTies) {
    add_profile("SketchPro", 5);
    // The local SketchPro replaces the placeholder of that name, so seven names remain, and its 5
    // kills put it last.
    EXPECT_EQ(names(ranking({})), (std::vector<std::string>{"GamerGod99", "ArtNinja", "ScribbleBoss", "PencilKnight",
                                                            "EraserKing", "DoodleDemon", "SketchPro"}));
    // Mind the order of the numbers: a LeaderboardEntry is name, level, kills, but a RankingEntry
    // is name, kills, level. Bob goes in as 2, 5 and comes out as 5, 2.
    const std::vector<RankingEntry> rows = ranking({{"Bob", 2, 5}, {"SketchPro", 9, 999}, {"sketchpro", 1, 4}});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (RankingEntry{"SketchPro", 5, 1, true})) << "the local row ranks first on equal kills";
    EXPECT_EQ(rows[1], (RankingEntry{"Bob", 5, 2, false}));
    EXPECT_EQ(rows[2], (RankingEntry{"sketchpro", 4, 1, false})) << "names compare exactly";
}

TEST_F(LeaderboardScreen, OnlyTheFirstTenRowsAreDrawn) {
    Leaderboard online;
    // Kills run from 100 down to 89, so the ten that stay end with P9 at 91 kills.
    for (int i = 0; i < 12; ++i) online.push_back(LeaderboardEntry{"P" + std::to_string(i), 1, 100 - i});
    const std::vector<RankingEntry> rows = ranking(online);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.back().name, "P9");

    SurfacePtr s = draw(online, "");
    EXPECT_EQ(get_pixel(s.get(), 690, row_y(10) + 12), EVEN_BAND);
    // Where an eleventh rank mark would go, the card stays empty.
    for (int y = row_y(11); y < row_y(11) + 26; ++y)
        for (int x = 100; x < 430; ++x) ASSERT_EQ(get_pixel(s.get(), x, y), COL_WHITE) << x << "," << y;
}

// The global list as the game gets it: fetched from a server whose rows lack
// fields or carry texts where numbers belong.
TEST_F(LeaderboardScreen, MissingAndNonNumericServerFieldsKeepTheMergeInOrder) {
    // Zed's 120 kills tie with two server rows below, which tests the order on equal kills
    // together with the damaged fields.
    add_profile("Zed", 120, 6);
    add_profile("Pixel", 300, 4);
    lobby_test::RecordingServer server([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok": true, "leaderboard": [
            {"name": "Ada", "level": 4, "kills": "lots"},
            {"kills": 500},
            {"name": "Bob", "level": "x", "kills": 120},
            {"name": "Pixel", "level": 30, "kills": 9999},
            {"name": "Cy", "level": null, "kills": 120.7},
            {"name": "Dee", "level": [], "kills": {"n": 1}},
            {"name": 42, "level": 3, "kills": "77"}]})",
                        "application/json");
    });
    // The client is pointed at the loopback server through this variable, so it has to be set
    // before the fetch.
    lobby_test::EnvVar url("INKCLASH_LOBBY_URL", server.url());
    fetch_leaderboard_async(lobby_test::test_board());
    std::shared_ptr<const Leaderboard> online = lobby_test::test_board().get();
    ASSERT_EQ(online->size(), 7u) << "the fetch took the list";

    const std::vector<RankingEntry> rows = ranking(*online);
    // Seven server rows lose the online Pixel and gain two local profiles, which makes eight. A
    // missing or numeric name becomes Player, and both such rows stay. The text "77" counts as 77,
    // 120.7 is cut to 120, and "lots" or an object counts as 0. At 120 kills the local Zed comes
    // first, then Bob and Cy in the server's order.
    const std::vector<RankingEntry> expected{
        {"Player", 500, 1, false}, {"Pixel", 300, 4, true}, {"Zed", 120, 6, true}, {"Bob", 120, 1, false},
        {"Cy", 120, 1, false},     {"Player", 77, 3, false}, {"Ada", 0, 4, false}, {"Dee", 0, 1, false},
    };
    EXPECT_EQ(rows, expected) << "the online Pixel is the local one; unreadable kills count 0, levels 1";

    SurfacePtr s = draw(*online, "Pixel");
    EXPECT_EQ(get_pixel(s.get(), 690, row_y(2) + 12), SELF_BAND);
    EXPECT_TRUE(row_has(s.get(), 1, ONLINE_TAG));
    EXPECT_TRUE(row_has(s.get(), 3, LOCAL_TAG));
    EXPECT_TRUE(row_has(s.get(), 4, ONLINE_TAG));
    EXPECT_TRUE(row_has(s.get(), 8, ONLINE_TAG));
    EXPECT_FALSE(row_has(s.get(), 9, ONLINE_TAG)) << "eight rows: no placeholders mixed in";
}

TEST_F(LeaderboardScreen, AHugeServerNameIsCutForDrawing) {
    // Half a megabyte of name: the row shows its first hundred characters, so
    // the tag after it still lands on the screen.
    std::string huge;
    // The result is 500000 characters in 750000 bytes. The mix of lengths matters for the cut: 33
    // pairs take 99 bytes, so a cut after 100 bytes, not characters, would split the next two-byte
    // letter.
    for (int i = 0; i < 250000; ++i) huge += "\xC3\xA9i";  // "éi", two bytes and one byte
    lobby_test::RecordingServer server([&](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok": true, "leaderboard": [{"name": ")" + huge + R"(", "level": 2, "kills": 50}]})",
                        "application/json");
    });
    lobby_test::EnvVar url("INKCLASH_LOBBY_URL", server.url());
    fetch_leaderboard_async(lobby_test::test_board());
    std::shared_ptr<const Leaderboard> online = lobby_test::test_board().get();
    ASSERT_EQ(online->size(), 1u);
    const std::vector<RankingEntry> rows = ranking(*online);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, huge) << "the ranking keeps the whole name";

    SurfacePtr s = draw(*online, "");
    bool tag = false;
    // Scans to the screen's right edge, as a hundred characters can push the tag past x 430, where
    // row_has stops looking.
    for (int x = 180; x < 1280 && !tag; ++x) tag = get_pixel(s.get(), x, row_y(1) + 8) == ONLINE_TAG;
    EXPECT_TRUE(tag);
}

TEST_F(LeaderboardScreen, CardAndColumnRuleStayPutOnWiderScreens) {
    set_screen_size(1600, 720);
    SurfacePtr s = make_surface(1600, 720);
    // Calls the screen directly because the draw helper has a surface only 1280 wide. The points
    // checked below use fixed x values, so a card that was centred or stretched to the new width
    // would miss them.
    draw_leaderboard_screen(s.get(), db, {}, 0, "", 1);
    EXPECT_EQ(get_pixel(s.get(), 400, 165), COL_MID_GRAY) << "the rule under the column heads";
    EXPECT_EQ(get_pixel(s.get(), 400, 530), COL_WHITE) << "inside the card";
    EXPECT_EQ(get_pixel(s.get(), 760, 530), COL_OFF_WHITE) << "right of the card";
    // The screen size is shared state, so it is put back for tests that do not use this fixture.
    set_screen_size(1280, 720);
}

}  // namespace
