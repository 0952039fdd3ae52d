// The installation-wide settings (profile 0) and the opponents' profile list,
// through the store's own methods.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "storage/profile_db.h"
#include "storage/sql_statement.h"
#include "failing_reads.h"
#include "storage_fixture.h"
#include "store_test_access.h"

namespace {

// Checks the installation-wide settings and the opponents' profile list by calling ProfileDB and
// looking at the outcome from a second side. Every test gets a fresh temporary folder and an open
// database. Rows the store would not write go in through its raw connection, and query_file reads
// the main file or a mirror back over a separate one. Failures are forced with FailingReads,
// query_only or a trigger, and then both the returned value and the printed line are compared. A
// mirror is read only after wait_for_backups.
class StoreSettingsTest : public ::testing::Test {
protected:
    // These three members depend on their order: where is computed from dir, and db opens from
    // where. Destruction runs backwards, so db is gone before dir deletes the folder tree.
    TempDir dir;
    DbLocations where = test_locations(dir);
    ProfileDB db{where};

    // Reads through a connection of its own, so it sees only what the store has committed to the
    // main file.
    std::string q(const std::string& sql) { return query_file(where.DB_PATH, sql); }
};

}  // namespace

TEST_F(StoreSettingsTest, GlobalSettingsAreStoredUnderProfileZeroAndReadBack) {
    // A key that was never stored is not an error: failed stays false and row is empty.
    RowRead<std::string> none = db.read_global_setting("sound_on", "the sound setting");
    EXPECT_FALSE(none.failed);
    EXPECT_FALSE(none.row);

    ASSERT_TRUE(db.store_global_setting("sound_on", "0", "store the sound setting", true));
    // Storing the same key again replaces the value. The query below would return "0,0|0,1" if a
    // second row had been added.
    ASSERT_TRUE(db.store_global_setting("sound_on", "1", "store the sound setting", true));
    EXPECT_EQ(db.read_global_setting("sound_on", "the sound setting").row, "1");
    EXPECT_EQ(q("SELECT profile_id || ',' || value FROM settings WHERE key = 'sound_on'"), "0,1");
    // Mirrored when asked.
    db.wait_for_backups();
    EXPECT_EQ(query_file(where.mirrors[0], "SELECT value FROM settings WHERE key = 'sound_on'"), "1");

    // A value that is NULL holds nothing; a profile's own row is not a global one.
    sql_exec(StoreTestAccess::con(db), "INSERT INTO settings VALUES (0, 'odd', NULL), (7, 'mine', 'x')");
    EXPECT_FALSE(db.read_global_setting("odd", "the odd setting").row);
    EXPECT_FALSE(db.read_global_setting("mine", "a setting").row);

    StdoutCapture out;
    {
        FailingReads fail(StoreTestAccess::con(db), {"settings"});
        // A read that breaks also leaves row empty, so callers must look at failed to tell it from
        // an absent key. The block ends the forced failure before the last read of the test.
        RowRead<std::string> failed = db.read_global_setting("sound_on", "the sound setting");
        EXPECT_TRUE(failed.failed);
        EXPECT_FALSE(failed.row);
    }
    // With query_only on, SQLite refuses writes on this connection but still reads, so the store
    // fails without any harm to the file.
    sql_exec(StoreTestAccess::con(db), "PRAGMA query_only = 1");
    EXPECT_FALSE(db.store_global_setting("sound_on", "0", "store the sound setting", true));
    sql_exec(StoreTestAccess::con(db), "PRAGMA query_only = 0");
    const std::string text = out.text();
    EXPECT_NE(text.find("[Inkclash] Could not read the sound setting: "), std::string::npos) << text;
    EXPECT_NE(text.find("[Inkclash] Could not store the sound setting: "), std::string::npos) << text;
    // The refused "0" left the earlier "1" in place.
    EXPECT_EQ(db.read_global_setting("sound_on", "the sound setting").row, "1");
}

TEST_F(StoreSettingsTest, AnEditIsOneTransactionKeptWholeOrNotAtAll) {
    ASSERT_TRUE(db.store_global_setting("owner", "1", "store", false));
    // Read-then-write in one go.
    ASSERT_TRUE(db.edit_global_settings("note", [](GlobalSettingsEdit& s) {
        EXPECT_EQ(s.get("owner"), "1");
        // A key without a row gives nullopt.
        EXPECT_EQ(s.get("state"), std::nullopt);
        s.put("owner", "2");
        s.put("state", "sending 1");
    }));
    EXPECT_EQ(q("SELECT key || '=' || value FROM settings WHERE profile_id = 0 AND key IN ('owner', 'state') ORDER BY key"),
              "owner=2|state=sending 1");

    // A body that fails half-way keeps nothing of what it wrote.
    StdoutCapture out;
    EXPECT_FALSE(db.edit_global_settings("note whose copy is sent", [](GlobalSettingsEdit& s) {
        s.put("owner", "3");
        // The exception does not leave edit_global_settings: it becomes a false result, and its
        // text ends the printed message.
        throw std::runtime_error("the answer was not understood");
    }));
    // The trigger refuses only 'state', so owner is accepted first and the failure comes after it.
    // The last query still finds owner=2, not 4.
    sql_exec(StoreTestAccess::con(db),
             "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'state' "
             "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_FALSE(db.edit_global_settings("note whose copy is sent", [](GlobalSettingsEdit& s) {
        s.put("owner", "4");
        s.put("state", "sending 4");
    }));
    // text() ends the capture on its first call and repeats the kept text later, so both failing
    // edits must come before this line.
    EXPECT_NE(out.text().find("[Inkclash] Could not note whose copy is sent: the answer was not understood"),
              std::string::npos)
        << out.text();
    EXPECT_NE(out.text().find("[Inkclash] Could not note whose copy is sent: disk full"), std::string::npos)
        << out.text();
    EXPECT_EQ(q("SELECT key || '=' || value FROM settings WHERE profile_id = 0 AND key IN ('owner', 'state') ORDER BY key"),
              "owner=2|state=sending 1");
}

TEST_F(StoreSettingsTest, OtherProfilesAreListedByIdWithoutTheCurrentOne) {
    const int ann = db.create_profile("Ann").value();
    const int bob = db.create_profile("Bob", "1,2,3").value();
    const int cid = db.create_profile("Cid").value();
    ASSERT_TRUE(db.save_progress(ann, 5, 0, 0, 0, 0));  // played last: the list is still by id

    std::vector<ProfileRow> others = db.list_other_profiles(bob);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0].id, ann);
    EXPECT_EQ(others[0].name, "Ann");
    EXPECT_EQ(others[1].id, cid);
    // An id that no profile has leaves nobody out, so all three are listed.
    EXPECT_EQ(db.list_other_profiles(999).size(), 3u);
    // Nobody is left out here either, so the order is Ann, Bob, Cid and index 1 is Bob with his
    // colour.
    EXPECT_EQ(db.list_other_profiles(bob + 100)[1].display_color, "1,2,3");

    StdoutCapture out;
    FailingReads fail(StoreTestAccess::con(db), {"profiles"});
    // The list is empty after a failed read as well; only the printed line tells this from having
    // no opponents.
    EXPECT_TRUE(db.list_other_profiles(bob).empty());
    EXPECT_NE(out.text().find("[Inkclash] Could not read the opponent profiles: "), std::string::npos) << out.text();
}
