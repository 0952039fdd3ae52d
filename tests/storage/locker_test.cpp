// The whole locker (six drawings and the active scripts) as one stored change,
// and the one rule by which stored scripts are read.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/surface.h"
#include "storage/profile_db.h"
#include "storage/sprite_codec.h"
#include "storage/sql_statement.h"
#include "failing_reads.h"
#include "storage_fixture.h"
#include "store_test_access.h"

namespace {

using Scripts = std::map<std::string, std::string>;

const char* const SLOTS[6] = {"char", "proj", "super", "hyper", "accessory", "pet"};

class LockerTest : public ::testing::Test {
protected:
    TempDir dir;
    DbLocations where = test_locations(dir);
    ProfileDB db{where};
    int pid = db.create_profile("Ann").value_or(-1);

    void exec(const std::string& sql) { sql_exec(StoreTestAccess::con(db), sql.c_str()); }
    std::string q(const std::string& sql) { return query_file(where.DB_PATH, sql); }
    // Slot -> stored text, and the stored scripts, as one comparable text.
    std::string stored_locker(const std::string& path) {
        const std::string id = std::to_string(pid);
        return query_file(path, "SELECT group_concat(art_type || '=' || art_data, ';') FROM (SELECT * FROM drawn_art "
                                "WHERE profile_id = " + id + " ORDER BY art_type)") +
               " | " + query_file(path, "SELECT value FROM settings WHERE key = 'active_scripts' AND profile_id = " + id);
    }
};

// Six pictures of the given colour at the studio's level-30 sizes.
std::map<int, SurfacePtr> locker_pictures(Color c) {
    const int sides[6] = {220, 100, 100, 120, 80, 80};
    std::map<int, SurfacePtr> out;
    for (int i = 0; i < 6; ++i) out[i] = make_filled_surface(sides[i], sides[i], c);
    return out;
}

std::map<int, const SDL_Surface*> view(const std::map<int, SurfacePtr>& pictures) {
    std::map<int, const SDL_Surface*> out;
    for (const auto& [i, p] : pictures) out[i] = p.get();
    return out;
}

}  // namespace

TEST_F(LockerTest, SixDrawingsAndTheScriptsAreWrittenTogetherAndMirrored) {
    const std::map<int, SurfacePtr> red = locker_pictures(Color(200, 0, 0));
    ASSERT_TRUE(db.save_locker(pid, view(red), Scripts{{"ALWAYS", "HEAL WAVE"}, {"ON SHOOT", "TRIPLE SHOT"}}));
    for (int i = 0; i < 6; ++i) {
        SurfacePtr back = db.load_art(pid, SLOTS[i]);
        ASSERT_TRUE(back) << SLOTS[i];
        EXPECT_EQ(back->w, red.at(i)->w) << SLOTS[i];
        EXPECT_EQ(get_pixel(back.get(), 3, 3), Color(200, 0, 0)) << SLOTS[i];
    }
    // The stored form the studio always wrote: editor order, ", " and ": ".
    EXPECT_EQ(q("SELECT value FROM settings WHERE key = 'active_scripts'"),
              R"({"ON SHOOT": "TRIPLE SHOT", "ALWAYS": "HEAL WAVE"})");
    db.wait_for_backups();
    for (const auto& m : where.mirrors) EXPECT_EQ(stored_locker(m), stored_locker(where.DB_PATH)) << m;
}

TEST_F(LockerTest, SlotsLeftOutKeepTheirPictureAndAbsentScriptsKeepTheirs) {
    ASSERT_TRUE(db.save_locker(pid, view(locker_pictures(Color(200, 0, 0))), Scripts{{"ON HIT", "TELEPORT"}}));
    exec("UPDATE drawn_art SET art_data = 'unreadable' WHERE art_type = 'super'");

    std::map<int, SurfacePtr> blue = locker_pictures(Color(0, 0, 200));
    std::map<int, const SDL_Surface*> pictures = view(blue);
    pictures.erase(2);        // left alone: its stored text stays as it is
    pictures[5] = nullptr;    // removed
    pictures[9] = blue[0].get();  // no such slot: ignored
    ASSERT_TRUE(db.save_locker(pid, pictures, std::nullopt));

    EXPECT_EQ(q("SELECT art_data FROM drawn_art WHERE art_type = 'super'"), "unreadable");
    EXPECT_EQ(q("SELECT count(*) FROM drawn_art WHERE art_type = 'pet'"), "0");
    EXPECT_EQ(get_pixel(db.load_art(pid, "hyper").get(), 1, 1), Color(0, 0, 200));
    EXPECT_EQ(q("SELECT count(*) FROM drawn_art"), "5");
    EXPECT_EQ(q("SELECT value FROM settings WHERE key = 'active_scripts'"), R"({"ON HIT": "TELEPORT"})");
}

TEST_F(LockerTest, ARefusedWriteLeavesThePreviousLockerWholeAndTheNextSaveWorks) {
    ASSERT_TRUE(db.save_locker(pid, view(locker_pictures(Color(200, 0, 0))), Scripts{{"ON HIT", "TELEPORT"}}));
    db.wait_for_backups();
    const std::string before = stored_locker(where.DB_PATH);
    struct Case {
        const char* what;
        const char* refuse;  // statement that makes the database refuse
        const char* allow;   // and the one that lifts it
    } cases[] = {
        {"the fourth drawing refused",
         "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.drawn_art BEGIN INSERT INTO seen VALUES (1); "
         "SELECT RAISE(ABORT, 'disk full') WHERE (SELECT count(*) FROM seen) >= 4; END",
         "DROP TRIGGER refuse"},
        {"the scripts refused after all six drawings",
         "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'active_scripts' "
         "BEGIN SELECT RAISE(ABORT, 'disk full'); END",
         "DROP TRIGGER refuse"},
        {"a read-only database", "PRAGMA query_only = 1", "PRAGMA query_only = 0"},
    };
    exec("CREATE TEMP TABLE seen (x)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM temp.seen");
        exec(c.refuse);
        StdoutCapture out;
        EXPECT_FALSE(db.save_locker(pid, view(locker_pictures(Color(0, 200, 0))), Scripts{{"ON HIT", "STUN PULSE"}}));
        EXPECT_NE(out.text().find("[Inkclash] Could not save the locker: "), std::string::npos) << out.text();
        exec(c.allow);
        EXPECT_EQ(stored_locker(where.DB_PATH), before);
        db.wait_for_backups();
        for (const auto& m : where.mirrors) EXPECT_EQ(stored_locker(m), before) << m;
    }
    ASSERT_TRUE(db.save_locker(pid, view(locker_pictures(Color(0, 200, 0))), Scripts{{"ON HIT", "STUN PULSE"}}));
    EXPECT_EQ(get_pixel(db.load_art(pid, "pet").get(), 0, 0), Color(0, 200, 0));
    EXPECT_EQ(db.read_active_scripts(pid).row, (Scripts{{"ON HIT", "STUN PULSE"}}));
}

TEST_F(LockerTest, StoredScriptsAreReadByOneRule) {
    struct Case {
        std::optional<std::string> stored;  // absent: no row
        std::optional<Scripts> expected;    // absent: nothing stored to use
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"not json at all", std::nullopt},
        {R"({"ALWAYS": )", std::nullopt},
        {R"(["ON SHOOT", "TRIPLE SHOT"])", std::nullopt},
        {R"("HEAL WAVE")", std::nullopt},
        {"", std::nullopt},
        {"{}", Scripts{}},
        {R"({"ALWAYS": "HEAL WAVE"})", Scripts{{"ALWAYS", "HEAL WAVE"}}},
        // Only the four triggers with text values; block names are not judged here.
        {R"({"FOO": "BAR", "ON KILL": 5, "ON HIT": null, "ON SHOOT": "NOT A BLOCK", "on shoot": "X"})",
         Scripts{{"ON SHOOT", "NOT A BLOCK"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(no row)"));
        exec("DELETE FROM settings WHERE key = 'active_scripts'");
        if (c.stored) {
            SqlStatement(StoreTestAccess::con(db), "INSERT INTO settings VALUES (?, 'active_scripts', ?)")
                .bind(1, pid)
                .bind(2, *c.stored)
                .run();
        }
        RowRead<Scripts> got = db.read_active_scripts(pid);
        EXPECT_FALSE(got.failed);
        EXPECT_EQ(got.row, c.expected);
    }
    // A NULL value holds no map either; another profile's row is not this one's.
    exec("DELETE FROM settings WHERE key = 'active_scripts'");
    exec("INSERT INTO settings VALUES (" + std::to_string(pid) + ", 'active_scripts', NULL)");
    exec("INSERT INTO settings VALUES (" + std::to_string(pid + 1) + ", 'active_scripts', '{\"ALWAYS\": \"HEAL WAVE\"}')");
    EXPECT_EQ(db.read_active_scripts(pid).row, std::nullopt);

    // A read that fails is told apart from a missing map.
    StdoutCapture out;
    FailingReads fail(StoreTestAccess::con(db), {"settings"});
    RowRead<Scripts> got = db.read_active_scripts(pid);
    EXPECT_TRUE(got.failed);
    EXPECT_FALSE(got.row);
    EXPECT_NE(out.text().find("[Inkclash] Could not read the scripts: "), std::string::npos) << out.text();
}

// The locker mark tells a changed locker from the one a cloud copy carried:
// only a locker save writes it, in the same transaction, and it lasts.
TEST_F(LockerTest, OnlyALockerSaveWritesAFreshMarkAndARefusedOneKeepsTheOld) {
    const RowRead<std::string> none = db.read_locker_mark(pid);
    ASSERT_FALSE(none.failed);
    EXPECT_FALSE(none.row) << "a new profile's locker was never saved";
    ASSERT_TRUE(db.save_locker(pid, view(locker_pictures(Color(200, 0, 0))), Scripts{{"ON HIT", "TELEPORT"}}));
    const std::optional<std::string> first = db.read_locker_mark(pid).row;
    ASSERT_TRUE(first && !first->empty());
    ASSERT_TRUE(db.save_locker(pid, {}, Scripts{{"ON HIT", "NONE"}}));
    const std::optional<std::string> second = db.read_locker_mark(pid).row;
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);

    // A single drawing stored another way (the cloud copy's) is no locker save.
    ASSERT_TRUE(db.save_art(pid, "char", make_filled_surface(10, 10, Color(1, 2, 3)).get()));
    EXPECT_EQ(db.read_locker_mark(pid).row, second);
    // A refused save leaves the mark with the locker it belongs to.
    exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.drawn_art BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    {
        StdoutCapture out;
        EXPECT_FALSE(db.save_locker(pid, view(locker_pictures(Color(0, 200, 0))), std::nullopt));
    }
    exec("DROP TRIGGER refuse");
    EXPECT_EQ(db.read_locker_mark(pid).row, second);
    // Another profile's saves leave this one's mark alone.
    const int other = db.create_profile("Bob").value_or(-1);
    ASSERT_TRUE(db.save_locker(other, {}, Scripts{{"ALWAYS", "HEAL WAVE"}}));
    EXPECT_EQ(db.read_locker_mark(pid).row, second);

    db.close();
    ProfileDB again{where};
    EXPECT_EQ(again.read_locker_mark(pid).row, second) << "the mark outlives a restart";
}
