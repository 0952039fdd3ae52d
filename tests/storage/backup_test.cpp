#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/browser_bridge.h"
#include "storage/base64.h"
#include "storage/db_files.h"
#include "storage/db_recovery.h"
#include "storage/profile_db.h"
#include "storage_fixture.h"

namespace {
struct BridgeSwap {
    explicit BridgeSwap(std::unique_ptr<BrowserBridge> b) : old(set_browser_bridge(std::move(b))) {}
    ~BridgeSwap() { set_browser_bridge(std::move(old)); }
    std::unique_ptr<BrowserBridge> old;
};
}  // namespace

TEST(Backup, MirrorsHoldTheCommitMadeJustBeforeTheCopy) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    ProfileDB db(where);
    auto pid = db.create_profile("Ann");
    ASSERT_TRUE(pid);
    for (int level = 2; level <= 4; ++level) {
        ASSERT_TRUE(db.save_progress(*pid, level, 10 * level, 5, 2, 3, 1));
        db.wait_for_backups();
        // Read each mirror while the game still holds the database open.
        for (const auto& m : where.mirrors) {
            EXPECT_EQ(query_file(m, "SELECT ap_level || ',' || ap_xp || ',' || ai_preset_tries FROM progress"),
                      std::to_string(level) + "," + std::to_string(10 * level) + ",1")
                << m;
            EXPECT_TRUE(is_readable_database(m)) << m;
            EXPECT_EQ(fs::last_write_time(m), fs::last_write_time(where.DB_PATH)) << m;
        }
    }
    // Each copy is the database file itself once the log is folded into it.
    db.close();
    for (const auto& m : where.mirrors) EXPECT_EQ(file_bytes(m), file_bytes(where.DB_PATH)) << m;
}

namespace {
// What another program (the sqlite3 shell, opening the file read-write as a
// player's tool would) reads from the database now: `sql`'s first integer,
// or -1 when it cannot be read. A real program, not a fork: a forked child
// would share this process's SQLite bookkeeping.
int read_in_other_process(const std::string& path, const char* sql) {
    const std::string command = "sqlite3 '" + path + "' '" + sql + "' 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return -1;
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, out) != nullptr;
    const int status = pclose(out);
    if (!got || status != 0) return -1;
    return std::atoi(line);
}
}  // namespace

TEST(Backup, AnotherProgramReadingTheOpenDatabaseLosesNoLaterWrite) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    ProfileDB db(where);
    auto pid = db.create_profile("Ann");  // mirrored: the copies are made while the database is open
    ASSERT_TRUE(pid);
    EXPECT_EQ(read_in_other_process(where.DB_PATH, "SELECT count(*) FROM profiles"), 1);
    // Balance writes are not mirrored, so nothing folds the log into the file for them.
    for (int dust = 7; dust <= 9; ++dust) {
        ASSERT_TRUE(db.set_dust(*pid, dust));
        EXPECT_EQ(read_in_other_process(where.DB_PATH, "SELECT CAST(dust AS INTEGER) FROM dust_cache"), dust);
    }
}

TEST(Backup, WithoutAppdataAndTempOnlyTheProgramDataMirrorIsWritten) {
    TempDir dir;
    DbLocations where = test_locations(dir, false);
    ASSERT_EQ(where.mirrors.size(), 1u);
    ProfileDB db(where);
    ASSERT_TRUE(db.create_profile("Ann"));
    db.wait_for_backups();
    EXPECT_TRUE(fs::exists(dir / "programdata/Inkclash/inkclash.db"));
    EXPECT_FALSE(fs::exists(dir / "appdata"));
    EXPECT_FALSE(fs::exists(dir / "temp"));
}

TEST(Backup, AMirrorThatCannotBeWrittenIsReportedOnceAndTheOthersAreStillWritten) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    // A file where the first mirror's folder should be.
    write_bytes(dir / "appdata/Inkclash", "in the way");
    ProfileDB db(where);
    StdoutCapture out;
    auto pid = db.create_profile("Ann");
    ASSERT_TRUE(pid);
    ASSERT_TRUE(db.add_friend(*pid, "Bob", "1.2.3.4"));
    db.wait_for_backups();
    std::string text = out.text();
    EXPECT_NE(text.find("[Inkclash] Could not update the backup copy " + where.mirrors[0]), std::string::npos) << text;
    EXPECT_EQ(text.find("Could not update"), text.rfind("Could not update")) << "reported once: " << text;
    EXPECT_EQ(query_file(where.mirrors[1], "SELECT name FROM friends"), "Bob");
    EXPECT_EQ(query_file(where.mirrors[2], "SELECT name FROM friends"), "Bob");

    // Once the way is clear the next change writes it.
    fs::remove(dir / "appdata/Inkclash");
    ASSERT_TRUE(db.add_friend(*pid, "Cid", "5.6.7.8"));
    db.wait_for_backups();
    EXPECT_EQ(query_file(where.mirrors[0], "SELECT name FROM friends ORDER BY id"), "Bob|Cid");
}

TEST(Backup, ChangesWithoutMirrorsLeaveTheCopiesAlone) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    ProfileDB db(where);
    auto pid = db.create_profile("Ann");
    ASSERT_TRUE(pid);
    db.wait_for_backups();
    std::string before = file_bytes(where.mirrors[2]);
    db.get_game_serial();
    ASSERT_TRUE(db.set_dust(*pid, 12.5, std::vector<std::string>{"cursor_hat"}, std::vector<std::string>{}));
    db.wait_for_backups();
    EXPECT_EQ(file_bytes(where.mirrors[2]), before);
    EXPECT_EQ(query_file(where.mirrors[2], "SELECT count(*) FROM dust_cache"), "0");
    // The next mirrored change carries them along.
    ASSERT_TRUE(db.add_friend(*pid, "Bob", "abc123"));
    db.wait_for_backups();
    EXPECT_EQ(query_file(where.mirrors[2], "SELECT dust FROM dust_cache"), "12.5");
}

TEST(Backup, BrowserBuildKeepsTheDatabaseInPageStorageAndAReloadBringsItBack) {
    auto page_owned = std::make_unique<MemoryBrowserBridge>();
    MemoryBrowserBridge* page = page_owned.get();
    BridgeSwap swap(std::move(page_owned));

    TempDir first;
    DbLocations where = test_locations(first);
    {
        ProfileDB db(where);
        ASSERT_TRUE(db.create_profile("Ann"));
    }
    for (const auto& m : where.mirrors) EXPECT_FALSE(fs::exists(m)) << "the browser build writes no mirrors";
    ASSERT_TRUE(page->storage.count(BROWSER_DB_KEY));
    const std::string& stored = page->storage[BROWSER_DB_KEY];
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);

    // A reload: the in-memory file system starts empty.
    TempDir second;
    DbLocations reloaded = test_locations(second);
    StdoutCapture out;
    ProfileDB db(reloaded);
    ASSERT_EQ(db.list_profiles().size(), 1u);
    EXPECT_EQ(db.list_profiles()[0].name, "Ann");

    // A refused write keeps the previous stored copy, and says so until a later one is stored.
    EXPECT_FALSE(db.page_copy_refused());
    std::string kept = page->storage[BROWSER_DB_KEY];
    page->storage_writable = false;
    ASSERT_TRUE(db.create_profile("Bob"));
    EXPECT_EQ(page->storage[BROWSER_DB_KEY], kept);
    EXPECT_NE(out.text().find("[Inkclash] Could not update the backup copy inkclash_db_b64"), std::string::npos);
    EXPECT_TRUE(db.page_copy_refused());
    page->storage_writable = true;
    ASSERT_TRUE(db.create_profile("Cleo"));
    EXPECT_NE(page->storage[BROWSER_DB_KEY], kept);
    EXPECT_FALSE(db.page_copy_refused());
}
