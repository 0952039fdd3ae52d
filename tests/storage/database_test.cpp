/*
 * Checks what opening a ProfileDB does to the files on disk: it creates or upgrades the schema,
 * picks the newest readable copy among the main file and its mirrors, sets damaged files aside and
 * takes in a copy from page storage or a bundled starter. Most tests build a good state with
 * make_database, then damage, edit or re-date single files, open the store again and read the
 * results straight from the files by path. Dates decide which copy wins, so they are set after the
 * last write to a file. Some tests fork other processes that hold or create the same database,
 * because file locks and start-up races need real processes.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <thread>

#include "platform/browser_bridge.h"
#include "storage/base64.h"
#include "storage/database.h"
#include "studio/builtin_presets.h"
#include "storage/db_files.h"
#include "storage/db_recovery.h"
#include "storage/profile_db.h"
#include "storage_fixture.h"

namespace {

// Every row of every table, quoted, one line per row: the whole content.
std::string dump(const std::string& path) {
    // Opened read-only, so that taking a dump cannot itself change the database being compared.
    sqlite3* db = nullptr;
    std::string out;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* tables = nullptr;
    // Sorting tables by name and rows by rowid gives equal databases equal text. SQLite's own
    // sqlite_sequence is listed too, so a moved AUTOINCREMENT counter also counts as a change.
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &tables, nullptr);
    while (sqlite3_step(tables) == SQLITE_ROW) {
        std::string name = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
        out += "## " + name + "\n";
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + name + "\" ORDER BY rowid").c_str(), -1, &rows, nullptr);
        while (sqlite3_step(rows) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(rows); ++c) {
                // SQLite returns a null pointer for an SQL NULL, and appending that to a
                // std::string would be undefined.
                const unsigned char* t = sqlite3_column_text(rows, c);
                out += t ? reinterpret_cast<const char*>(t) : "NULL";
                out += "|";
            }
            out += "\n";
        }
        // Statements must be finalized before the close: sqlite3_close refuses with SQLITE_BUSY
        // while one is still alive, and the connection would stay open.
        sqlite3_finalize(rows);
    }
    sqlite3_finalize(tables);
    sqlite3_close(db);
    return out;
}

std::string table_info(const std::string& path, const std::string& table) {
    // Each column becomes "cid,name,type,notnull,default,pk", with "-" for no default:
    // "1,name,TEXT,1,-,0" is a required text column outside the key. pk is the place in the
    // primary key counted from 1, so a two-column key shows 1 and 2. The column notnull is quoted
    // because the word is also an SQL operator.
    return query_file(path, "SELECT cid || ',' || name || ',' || type || ',' || \"notnull\" || ',' || "
                            "ifnull(dflt_value, '-') || ',' || pk FROM pragma_table_info('" + table + "')");
}

// Names come in id order joined by "|", as in "Ann|Bob", so one comparison checks both the rows
// and their order.
std::string profile_names(const std::string& path) { return query_file(path, "SELECT name FROM profiles ORDER BY id"); }

// A database at `where` holding the named profiles, with its mirrors written.
void make_database(const DbLocations& where, std::initializer_list<const char*> names) {
    // The store closes when the function returns, which finishes the mirrors, so a caller can edit
    // or re-date the files at once. A failed ASSERT leaves just this helper, not the calling test.
    ProfileDB db(where, populate_builtin_presets);
    for (const char* n : names) ASSERT_TRUE(db.create_profile(n));
}

// Restores the program's bridge when a test has swapped in a page of its own.
struct BridgeSwap {
    // set_browser_bridge hands back the bridge it replaces, and `old` owns that one until the
    // destructor puts it back. Declare the swap before the ProfileDB, so that the store closes
    // while the test's page is still installed.
    explicit BridgeSwap(std::unique_ptr<BrowserBridge> b) : old(set_browser_bridge(std::move(b))) {}
    ~BridgeSwap() { set_browser_bridge(std::move(old)); }
    std::unique_ptr<BrowserBridge> old;
};

}  // namespace

TEST(InitDb, FreshInstallCreatesTheExactSchemaAndBuiltInPresets) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    {
        ProfileDB db(where, populate_builtin_presets);
        ASSERT_TRUE(db.is_open());
        // Asked while the store is open, through a connection of its own: the journal mode is a
        // property of the file, so a second connection sees "wal" too.
        EXPECT_EQ(query_file(where.DB_PATH, "PRAGMA journal_mode"), "wal");
    }
    const std::string& f = where.DB_PATH;
    // sqlite_sequence is left out because SQLite adds it by itself for AUTOINCREMENT. Ordering by
    // rowid lists the tables in the order they were created.
    EXPECT_EQ(query_file(f, "SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence' ORDER BY rowid"),
              "profiles|progress|settings|drawn_art|friends|presets|dust_cache");
    EXPECT_EQ(table_info(f, "profiles"),
              "0,id,INTEGER,0,-,1|1,name,TEXT,1,-,0|2,display_color,TEXT,0,'60,120,255',0|"
              "3,created_at,REAL,0,-,0|4,last_played,REAL,0,-,0");
    // Column order matters as much as the names, because progress rows can be written by position;
    // ai_preset_tries comes last with default 3.
    EXPECT_EQ(table_info(f, "progress"),
              "0,profile_id,INTEGER,0,-,1|1,ap_level,INTEGER,0,1,0|2,ap_xp,INTEGER,0,0,0|3,total_kills,INTEGER,0,0,0|"
              "4,total_games,INTEGER,0,0,0|5,best_kills,INTEGER,0,0,0|6,ai_preset_tries,INTEGER,0,3,0");
    EXPECT_EQ(table_info(f, "settings"), "0,profile_id,INTEGER,0,-,1|1,key,TEXT,0,-,2|2,value,TEXT,0,-,0");
    EXPECT_EQ(table_info(f, "drawn_art"), "0,profile_id,INTEGER,0,-,1|1,art_type,TEXT,0,-,2|2,art_data,TEXT,0,-,0");
    EXPECT_EQ(table_info(f, "friends"),
              "0,id,INTEGER,0,-,1|1,profile_id,INTEGER,0,-,0|2,name,TEXT,0,-,0|3,ip_address,TEXT,0,-,0");
    EXPECT_EQ(table_info(f, "presets"),
              "0,id,INTEGER,0,-,1|1,profile_id,INTEGER,0,-,0|2,name,TEXT,0,-,0|3,is_builtin,INTEGER,0,0,0|"
              "4,data_json,TEXT,0,-,0|5,created_at,REAL,0,-,0");
    EXPECT_EQ(table_info(f, "dust_cache"),
              "0,profile_id,INTEGER,0,-,1|1,dust,REAL,0,0.0,0|2,owned_items,TEXT,0,'[]',0|3,equipped_items,TEXT,0,'[]',0");
    // AUTOINCREMENT on the three id tables; no foreign keys, no extra indexes.
    EXPECT_NE(query_file(f, "SELECT sql FROM sqlite_master WHERE name = 'profiles'").find("AUTOINCREMENT"), std::string::npos);
    EXPECT_NE(query_file(f, "SELECT sql FROM sqlite_master WHERE name = 'friends'").find("AUTOINCREMENT"), std::string::npos);
    EXPECT_NE(query_file(f, "SELECT sql FROM sqlite_master WHERE name = 'presets'").find("AUTOINCREMENT"), std::string::npos);
    // Indexes that SQLite makes for a primary key have a NULL `sql`, so the filter counts just
    // those made by a CREATE INDEX.
    EXPECT_EQ(query_file(f, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), "0");

    EXPECT_EQ(query_file(f, "SELECT name || ':' || profile_id || ':' || is_builtin FROM presets ORDER BY id"),
              "Fire Brawler:0:1|Stealth Assassin:0:1|Tanker Mech:0:1|Paper Cube:0:1");
    // No stored change yet, so no mirror either.
    for (const auto& m : where.mirrors) EXPECT_FALSE(fs::exists(m)) << m;
}

TEST(InitDb, CreatesAMissingDataFolder) {
    TempDir dir;
    // The environment is passed in as a map, so the process's own variables play no part. None of
    // the folders a, a/b and a/b/c exists yet.
    Environment env{{"INKCLASH_DATA_DIR", dir / "a/b/c"}, {"ProgramData", dir / "pd"}};
    DbLocations where = locate_db(env, PlatformInfo{false, false, dir / "program"});
    ProfileDB db(where, populate_builtin_presets);
    EXPECT_TRUE(fs::exists(dir / "a/b/c/inkclash.db"));
}

TEST(InitDb, OldDatabaseGainsTheTriesColumnAndReportsThreeTries) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    // A database with the six progress columns, made by hand because the store itself would create
    // all seven.
    exec_file(where.DB_PATH,
              "CREATE TABLE profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
              "display_color TEXT DEFAULT '60,120,255', created_at REAL, last_played REAL);"
              "CREATE TABLE progress (profile_id INTEGER PRIMARY KEY, ap_level INTEGER DEFAULT 1, "
              "ap_xp INTEGER DEFAULT 0, total_kills INTEGER DEFAULT 0, total_games INTEGER DEFAULT 0, "
              "best_kills INTEGER DEFAULT 0);"
              "INSERT INTO profiles (name, created_at, last_played) VALUES ('Old', 1.0, 2.0);"
              "INSERT INTO progress VALUES (1, 7, 40, 120, 9, 31);");
    ProfileDB db(where, populate_builtin_presets);
    ProgressRecord r = db.get_progress(1).value();
    // The five stored counters keep their places (level 7, xp 40, kills 120, games 9, best 31) and
    // the sixth value, 3, comes from the new column.
    EXPECT_EQ(r, (ProgressRecord{7, 40, 120, 9, 31, 3}));
    // cid counts from 0, so 6 is the seventh column: the new one went to the end, behind the
    // columns that old rows already have.
    EXPECT_EQ(query_file(where.DB_PATH, "SELECT name FROM pragma_table_info('progress') WHERE cid = 6"), "ai_preset_tries");
    // Writes by position now fit the seven columns.
    EXPECT_TRUE(db.save_progress(1, 8, 0, 121, 10, 31, 2));
    EXPECT_EQ(db.get_progress(1), (ProgressRecord{8, 0, 121, 10, 31, 2}));
}

TEST(InitDb, OpeningTwiceChangesNothing) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    make_database(where, {"Ann"});
    // Taken after the first store has closed, so the log is no longer pending and the dump holds
    // the settled content.
    std::string before = dump(where.DB_PATH);
    { ProfileDB again(where, populate_builtin_presets); }
    EXPECT_EQ(dump(where.DB_PATH), before);
    EXPECT_EQ(query_file(where.DB_PATH, "SELECT count(*) FROM presets"), "4");
}

TEST(InitDb, LostMainFileComesBackFromTheNewestMirrorWithAllRows) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    make_database(where, {"Ann", "Bob"});
    ASSERT_EQ(where.mirrors.size(), 3u);
    // The temporary-folder mirror is the newest and holds one more profile.
    exec_file(where.mirrors[1], "INSERT INTO profiles (name, created_at, last_played) VALUES ('Cid', 1.0, 1.0)");
    // Dates come after the insert, since writing a mirror would date it to now. With ages of 100,
    // 10 and 50 seconds, the second mirror is the newest.
    set_age(where.mirrors[0], std::chrono::seconds(-100));
    set_age(where.mirrors[1], std::chrono::seconds(-10));
    set_age(where.mirrors[2], std::chrono::seconds(-50));
    // The log and its index go with the main file; a log left behind would no longer belong to the
    // file that is restored in its place.
    fs::remove(where.DB_PATH);
    fs::remove(where.DB_PATH + "-wal");
    fs::remove(where.DB_PATH + "-shm");

    {
        ProfileDB db(where, populate_builtin_presets);
        auto profiles = db.list_profiles();
        ASSERT_EQ(profiles.size(), 3u);
        // 'Cid' was inserted without a progress row. Whichever profile is listed last, reading its
        // progress must give the default three tries.
        EXPECT_EQ(db.get_progress(profiles.back().id).value().ai_preset_tries, 3);
    }
    EXPECT_EQ(profile_names(where.DB_PATH), "Ann|Bob|Cid");
    // Every copy now holds the winner, dated like it.
    for (const auto& m : where.mirrors) {
        EXPECT_EQ(profile_names(m), "Ann|Bob|Cid") << m;
        // The date of the winning mirror travels with its content; a copy stamped with the time of
        // copying would look newer than its source.
        EXPECT_EQ(fs::last_write_time(m), fs::last_write_time(where.mirrors[1])) << m;
    }
}

TEST(InitDb, NewerMirrorReplacesAnOlderMainFile) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    make_database(where, {"Ann"});
    exec_file(where.mirrors[2], "INSERT INTO profiles (name, created_at, last_played) VALUES ('Newer', 1.0, 1.0)");
    // Three copies are 60 seconds old and the last mirror 5, so that one has to win although a
    // good main file exists.
    set_age(where.DB_PATH, std::chrono::seconds(-60));
    set_age(where.mirrors[0], std::chrono::seconds(-60));
    set_age(where.mirrors[1], std::chrono::seconds(-60));
    set_age(where.mirrors[2], std::chrono::seconds(-5));
    { ProfileDB db(where, populate_builtin_presets); }
    EXPECT_EQ(profile_names(where.DB_PATH), "Ann|Newer");
}

TEST(InitDb, OnEqualTimesTheMainFileWins) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    make_database(where, {"Ann"});
    { ProfileDB db(where, populate_builtin_presets); }  // the close folds the log into the file
    // All three mirrors get a row that the main file lacks, so the names show afterwards which
    // side was taken.
    for (const auto& m : where.mirrors) {
        exec_file(m, "INSERT INTO profiles (name, created_at, last_played) VALUES ('Other', 1.0, 1.0)");
    }
    // The inserts moved the mirrors' dates, so all are set back to exactly the main file's time;
    // one mirror even slightly newer would win instead.
    auto t = fs::last_write_time(where.DB_PATH);
    for (const auto& m : where.mirrors) fs::last_write_time(m, t);
    { ProfileDB db(where, populate_builtin_presets); }
    EXPECT_EQ(profile_names(where.DB_PATH), "Ann");
    for (const auto& m : where.mirrors) EXPECT_EQ(profile_names(m), "Ann") << m;
}

TEST(InitDb, DamagedNewerCopiesNeverWinAndAreOverwritten) {
    std::string good_db_prefix;
    {
        TempDir dir;
        DbLocations where = test_locations(dir);
        make_database(where, {"Ann"});
        // Kept outside the block because the folder goes with it; the last case cuts these bytes
        // in half.
        good_db_prefix = file_bytes(where.mirrors[0]);
    }
    // The cases get harder to spot: plain garbage fails on the header, the next has a right header
    // and wrong pages, and the half database starts with real pages and ends too early. The length
    // 16 keeps the NUL that closes the SQLite header text.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"zero bytes", ""},
        {"garbage", std::string(8192, '\x5a')},
        {"SQLite header, then garbage", std::string("SQLite format 3\0", 16) + std::string(8192, '\x01')},
        {"a database cut in half", good_db_prefix.substr(0, good_db_prefix.size() / 2)},
    };
    for (const Case& c : cases) {
        // Each kind of damage is tried in each mirror, so the result cannot depend on the order in
        // which the copies are looked at.
        for (size_t slot = 0; slot < 3; ++slot) {
            TempDir dir;
            DbLocations where = test_locations(dir);
            make_database(where, {"Ann", "Bob"});
            write_bytes(where.mirrors[slot], c.bytes);
            // An hour in the future: going by date alone this copy would win, so just the check of
            // its content can keep it out.
            set_age(where.mirrors[slot], std::chrono::seconds(3600));  // much newer than everything
            {
                StdoutCapture out;
                ProfileDB db(where, populate_builtin_presets);
                EXPECT_EQ(db.list_profiles().size(), 2u) << c.what << " in mirror " << slot;
            }
            EXPECT_EQ(profile_names(where.DB_PATH), "Ann|Bob") << c.what;
            // The damaged copy was replaced by the good one.
            EXPECT_TRUE(is_readable_database(where.mirrors[slot])) << c.what << " in mirror " << slot;
            EXPECT_EQ(profile_names(where.mirrors[slot]), "Ann|Bob") << c.what;
        }
    }
}

TEST(InitDb, DamagedMainFileIsKeptAsideAndReplacedByAGoodMirror) {
    struct Case {
        const char* what;
        std::string bytes;
        bool newer;  // dated after the mirrors
    } cases[] = {
        {"garbage, newer than the mirrors", std::string(4096, '\x07'), true},
        {"garbage, older than the mirrors", std::string(4096, '\x07'), false},
        {"SQLite header, then garbage", std::string("SQLite format 3\0", 16) + std::string(8192, '\x01'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        DbLocations where = test_locations(dir);
        make_database(where, {"Ann"});
        // With no log left beside it, the planted bytes are all that the start-up finds of the
        // main file.
        fs::remove(where.DB_PATH + "-wal");
        fs::remove(where.DB_PATH + "-shm");
        write_bytes(where.DB_PATH, c.bytes);
        // An hour ahead or an hour behind: damage has to be noticed and the file kept whether or
        // not its date would have made it the winner.
        set_age(where.DB_PATH, std::chrono::seconds(c.newer ? 3600 : -3600));
        {
            StdoutCapture out;
            ProfileDB db(where, populate_builtin_presets);
            EXPECT_NE(out.text().find("[Inkclash] Ignoring damaged database copy"), std::string::npos);
            EXPECT_NE(out.text().find("[Inkclash] The database file could not be read; it was kept as " + where.DB_PATH +
                                      ".damaged-"),
                      std::string::npos)
                << out.text();
        }
        EXPECT_EQ(profile_names(where.DB_PATH), "Ann");
        // The damaged bytes are beside it, as they were.
        std::vector<std::string> kept;
        for (const auto& e : fs::directory_iterator(dir / "data")) {
            // rfind with position 0 looks at the start of the name only, so this is a "starts
            // with" test; the rest of the name varies with the time.
            if (e.path().filename().string().rfind("inkclash.db.damaged-", 0) == 0) kept.push_back(e.path().string());
        }
        ASSERT_EQ(kept.size(), 1u);
        // Compared byte for byte: the file is set aside unchanged, not repaired or shortened.
        EXPECT_EQ(file_bytes(kept[0]), c.bytes);
    }
}

TEST(InitDb, OnlyTheThreeNewestDamagedMainFilesAreKept) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    make_database(where, {"Ann"});
    const std::string& db = where.DB_PATH;
    // Kept at earlier starts; the number is the time each was kept.
    write_bytes(db + ".damaged-1000", "oldest");
    // A log kept with its database shares its fate: it goes when "damaged-1000" goes and does not
    // count as a kept file of its own.
    write_bytes(db + ".damaged-1000-wal", "oldest log");
    write_bytes(db + ".damaged-2000", "older");
    write_bytes(db + ".damaged-3000", "old");
    write_bytes(db + ".damaged-3000.1", "old, same second");
    // What follows "damaged-" is no number, so the clean-up must pass over it.
    write_bytes(db + ".damaged-notes.txt", "not one of ours");
    // This start finds the main file damaged, with a log beside it.
    fs::remove(db + "-shm");
    write_bytes(db, std::string(5000, '\x44'));
    // Written after the main file is replaced, so the start-up finds both and has to move them as
    // a pair.
    write_bytes(db + "-wal", "its log");
    {
        StdoutCapture out;
        ProfileDB store(where, populate_builtin_presets);
        EXPECT_EQ(store.list_profiles().size(), 1u) << "restored from a mirror";
    }
    std::set<std::string> names;
    std::string newest;
    for (const auto& e : fs::directory_iterator(dir / "data")) {
        std::string name = e.path().filename().string();
        if (name.rfind("inkclash.db.damaged-", 0) != 0) continue;
        names.insert(name);
        // This start's file has the current time in its name, which the test cannot know, so it is
        // found by its content.
        if (file_bytes(e.path().string()) == std::string(5000, '\x44')) newest = name;
    }
    ASSERT_FALSE(newest.empty()) << "this start's damaged file is kept";
    EXPECT_EQ(file_bytes(dir / ("data/" + newest + "-wal")), "its log") << "with its log";
    // The three kept are this start's file, 3000.1 and 3000; 2000 and 1000 go, the latter with its
    // log. The ".1" marks a second file of the same second and counts as one more, not as part of
    // 3000.
    EXPECT_EQ(names, (std::set<std::string>{newest, newest + "-wal", "inkclash.db.damaged-3000",
                                            "inkclash.db.damaged-3000.1", "inkclash.db.damaged-notes.txt"}));
}

TEST(InitDb, WhileAnotherRunningGameHasTheDatabaseOpenNoCopyIsTouched) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    make_database(where, {"Ann"});

    // The other game: opens the database, waits for the word, then saves a profile.
    int ready[2], go[2];
    // Two pipes put the processes in step: a byte on `ready` says the child has the database open,
    // a byte on `go` lets it save and end.
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    // Text still in the stdout buffer would be copied into the child by fork and could be printed
    // twice.
    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(go[1]);
        // Opened after the fork, in the child itself: an SQLite connection must not be carried
        // across a fork.
        ProfileDB other(where);
        char c = 1;
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
        const bool saved = other.create_profile("Late").has_value();
        other.close();  // a game that ends closes its store (its backup copies are written)
        // _exit runs no destructors, so the child leaves the parent's temporary folder alone; that
        // is also why the store is closed by hand just before. Code 2 means the pipes failed, 3
        // that the profile was not saved.
        _exit(saved ? 0 : 3);
    }
    // The parent drops the ends it does not use, so that its read below returns 0 instead of
    // waiting forever if the child dies early.
    close(ready[1]);
    close(go[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    // Meanwhile a newer mirror appears: at a start of its own it would win.
    exec_file(where.mirrors[0], "INSERT INTO profiles (name, created_at, last_played) VALUES ('Mirror', 1.0, 1.0)");
    set_age(where.mirrors[0], std::chrono::seconds(600));
    // Taken after the edit, for a byte comparison later; a restored or rewritten mirror would
    // differ.
    const std::string mirror_bytes = file_bytes(where.mirrors[0]);
    write_bytes(where.mirrors[1], "damaged");
    {
        StdoutCapture out;
        ProfileDB second(where, populate_builtin_presets);
        EXPECT_NE(out.text().find("[Inkclash] Another copy of the game is using the database"), std::string::npos)
            << out.text();
        // Just 'Ann': the newer mirror's extra row was not taken in, since replacing the main file
        // would pull it away from under the running game.
        EXPECT_EQ(second.list_profiles().size(), 1u);
    }
    EXPECT_EQ(file_bytes(where.mirrors[0]), mirror_bytes);
    EXPECT_EQ(file_bytes(where.mirrors[1]), "damaged");

    // The running game's next change lands in the file everybody uses.
    ASSERT_EQ(write(go[1], &c, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(go[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // 'Late' was saved through the connection opened before the second start. Had that start
    // swapped the file, the row would have gone to a file no path leads to any more.
    EXPECT_EQ(profile_names(where.DB_PATH), "Ann|Late");

    // Once it has ended, a start recovers copies again.
    write_bytes(where.mirrors[1], "damaged again");
    {
        StdoutCapture out;
        ProfileDB again(where, populate_builtin_presets);
        EXPECT_EQ(out.text().find("Another copy"), std::string::npos) << out.text();
    }
    // The other process has ended, so nothing holds the database now and the damaged mirror is
    // replaced from the main file.
    EXPECT_EQ(profile_names(where.mirrors[1]), "Ann|Late");
}

TEST(InitDb, UnreadableMainFileWithoutAnyGoodCopyIsKeptAsideAndTheGameStarts) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    const std::string garbage(5000, '\x33');
    // No store was opened here before, so there are no mirrors to restore from and garbage is all
    // there is.
    write_bytes(where.DB_PATH, garbage);
    StdoutCapture out;
    ProfileDB db(where, populate_builtin_presets);
    // The store has started over with a new database, which gets its four built-in presets again.
    EXPECT_EQ(db.list_presets(1).size(), 4u);
    EXPECT_NE(out.text().find("could not be read; it was kept as"), std::string::npos);
    int kept = 0;
    for (const auto& e : fs::directory_iterator(dir / "data")) {
        if (e.path().filename().string().rfind("inkclash.db.damaged-", 0) == 0) {
            ++kept;
            EXPECT_EQ(file_bytes(e.path().string()), garbage);
        }
    }
    EXPECT_EQ(kept, 1);
}

TEST(InitDb, CommitsLeftInTheLogByACrashReachTheMirrors) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    make_database(where, {"Ann"});
    // Copy the main file and its log while a writer has them open: what a crash leaves.
    TempDir snap;
    {
        sqlite3* live = nullptr;
        ASSERT_EQ(sqlite3_open(where.DB_PATH.c_str(), &live), SQLITE_OK);
        // Without automatic checkpoints the new row stays in the log and the main file does not
        // contain it.
        sqlite3_exec(live, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
        sqlite3_exec(live, "INSERT INTO profiles (name, created_at, last_played) VALUES ('Late', 1.0, 1.0)", nullptr,
                     nullptr, nullptr);
        // Both files are copied while the connection is open, because closing the last connection
        // would fold the log into the database and delete it.
        fs::copy_file(where.DB_PATH, snap / "inkclash.db");
        fs::copy_file(where.DB_PATH + "-wal", snap / "inkclash.db-wal");
        sqlite3_close(live);
    }
    // The index file belongs to the state after the close; SQLite rebuilds it from the log when
    // the pair copied back below is opened.
    fs::remove(where.DB_PATH + "-shm");
    fs::copy_file(snap / "inkclash.db", where.DB_PATH, fs::copy_options::overwrite_existing);
    fs::copy_file(snap / "inkclash.db-wal", where.DB_PATH + "-wal", fs::copy_options::overwrite_existing);
    auto t = fs::last_write_time(where.mirrors[0]);
    fs::last_write_time(where.DB_PATH, t);  // the file itself is no newer than the mirrors

    { ProfileDB db(where, populate_builtin_presets); }
    // The row was nowhere but in the log. It reaches the mirrors because the log is taken into
    // account before the copies are made; the equal dates alone gave no reason to copy.
    EXPECT_EQ(profile_names(where.DB_PATH), "Ann|Late");
    for (const auto& m : where.mirrors) EXPECT_EQ(profile_names(m), "Ann|Late") << m;
}

TEST(InitDb, BrowserStorageCopyReplacesTheFileSystemCopy) {
    TempDir src_dir;
    DbLocations src = test_locations(src_dir);
    make_database(src, {"FromPage"});
    { ProfileDB fold(src); }
    // file_bytes reads the main file alone, so the open and close just before is needed to bring
    // rows still in the log into it.
    std::string stored = base64_encode(file_bytes(src.DB_PATH));

    TempDir dir;
    DbLocations where = test_locations(dir, false);
    // Made before the bridge is swapped in, so the page's storage is not touched by this local
    // database.
    make_database(where, {"Local"});

    auto page = std::make_unique<MemoryBrowserBridge>();
    page->storage[BROWSER_DB_KEY] = stored;
    BridgeSwap swap(std::move(page));
    StdoutCapture out;
    {
        ProfileDB db(where, populate_builtin_presets);
        // One profile, not two: the page's copy replaces the local database and is not merged with
        // it.
        ASSERT_EQ(db.list_profiles().size(), 1u);
        EXPECT_EQ(db.list_profiles()[0].name, "FromPage");
    }
    EXPECT_NE(out.text().find("[Inkclash] Restored persistent database from localStorage!"), std::string::npos);
}

TEST(InitDb, BrowserStorageCopyThatIsShortOrDamagedChangesNothing) {
    struct Case {
        const char* what;
        std::string text;
        const char* message;  // expected in the output; empty = nothing
    } cases[] = {
        {"ten characters", "U1FMaXRlIA", ""},
        {"not base64", "@@@@ definitely not base64 text @@@@", "[Inkclash] LocalStorage restore error: "},
        {"base64 of garbage", base64_encode(std::string(3000, 'x')), "[Inkclash] LocalStorage restore error: "},
    };
    // Each round plants a text that cannot be restored beside a good local database, which must
    // come through with its one profile.
    for (const Case& c : cases) {
        TempDir dir;
        DbLocations where = test_locations(dir, false);
        make_database(where, {"Local"});
        auto page = std::make_unique<MemoryBrowserBridge>();
        page->storage[BROWSER_DB_KEY] = c.text;
        BridgeSwap swap(std::move(page));
        StdoutCapture out;
        {
            ProfileDB db(where, populate_builtin_presets);
            ASSERT_EQ(db.list_profiles().size(), 1u) << c.what;
            EXPECT_EQ(db.list_profiles()[0].name, "Local") << c.what;
        }
        std::string text = out.text();
        // A text too short to be a database is passed over in silence, as on a first visit; longer
        // text that fails to decode or to open is reported.
        if (*c.message) {
            EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
        } else {
            EXPECT_EQ(text.find("LocalStorage"), std::string::npos) << c.what << ": " << text;
        }
        EXPECT_EQ(text.find("Restored persistent database"), std::string::npos) << c.what;
    }
}

TEST(InitDb, MobileStarterDatabaseIsCopiedOnlyWhenNoMainFileExists) {
    TempDir dir;
    // The starter: a ready database in the program folder, dated in the past.
    DbLocations maker = test_locations(dir);
    // The helper's paths are bent to the program folder, and the mirrors are dropped so that
    // nothing but the starter itself holds the 'Starter' profile.
    maker.DB_PATH = dir / "program/inkclash.db";
    maker.mirrors.clear();
    make_database(maker, {"Starter"});
    { ProfileDB fold(maker); }

    Environment env{{"ANDROID_PRIVATE_DOCUMENTS_PATH", dir / "docs"}, {"ProgramData", dir / "pd"}};
    // The first platform flag is true here and in the damaged-starter test, and false in the
    // data-folder test above; the starter is looked for in the program folder named last.
    DbLocations where = locate_db(env, PlatformInfo{true, false, dir / "program"});
    {
        StdoutCapture out;
        ProfileDB db(where, populate_builtin_presets);
        EXPECT_NE(out.text().find("SUCCESSFULLY COPIED BUNDLED DATABASE!"), std::string::npos);
        ASSERT_EQ(db.list_profiles().size(), 1u);
        // The added profile marks the main file: a second copy of the starter at the next start
        // would lose it.
        EXPECT_TRUE(db.create_profile("Mine"));
    }
    // Next start: the main file exists, the starter is left alone.
    {
        StdoutCapture out;
        ProfileDB db(where, populate_builtin_presets);
        EXPECT_EQ(out.text().find("BUNDLED"), std::string::npos);
        // 'Starter' and 'Mine': the main file of the first start was used again.
        EXPECT_EQ(db.list_profiles().size(), 2u);
    }
}

TEST(InitDb, DamagedStarterDatabaseIsNotCopied) {
    TempDir dir;
    write_bytes(dir / "program/inkclash.db", std::string(2048, 'q'));
    Environment env{{"FILESDIR", dir / "files"}, {"ProgramData", dir / "pd"}};
    DbLocations where = locate_db(env, PlatformInfo{true, false, dir / "program"});
    StdoutCapture out;
    ProfileDB db(where, populate_builtin_presets);
    EXPECT_NE(out.text().find("FAILED TO COPY BUNDLED DATABASE: "), std::string::npos);
    // A starter that fails the check does not stop the game: it starts on a new database with the
    // built-in presets.
    EXPECT_EQ(db.list_presets(0).size(), 4u);
}

TEST(InitDb, OldPartialCopiesLeftByAKilledWriterAreCleanedUp) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    make_database(where, {"Ann"});
    const std::string old_part = where.mirrors[1] + ".tmp4242";
    const std::string fresh_part = where.mirrors[1] + ".tmp4343";
    write_bytes(old_part, "half a copy");
    write_bytes(fresh_part, "being written right now");
    // Age is what separates the two: a partial copy an hour old has no writer left, while a fresh
    // one may belong to another process still writing it, and deleting it would spoil that copy.
    set_age(old_part, std::chrono::seconds(-3600));
    { ProfileDB db(where, populate_builtin_presets); }
    EXPECT_FALSE(fs::exists(old_part));
    EXPECT_TRUE(fs::exists(fresh_part));
    EXPECT_EQ(profile_names(where.mirrors[1]), "Ann");
}

TEST(InitDb, CopiesAreLeftAloneWhileAnotherCopyOfTheGameWritesTheMainFile) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    // Small tables made directly, without the store, because the test calls the checking and
    // copying functions itself.
    exec_file(where.DB_PATH, "CREATE TABLE profiles (name TEXT); INSERT INTO profiles VALUES ('Main')");
    exec_file(where.mirrors[0], "CREATE TABLE profiles (name TEXT); INSERT INTO profiles VALUES ('Mirror')");
    set_age(where.mirrors[0], std::chrono::seconds(600));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(where.DB_PATH.c_str(), &other), SQLITE_OK);
    // In SQLite's default journal mode an exclusive transaction shuts out readers as well, so the
    // main file cannot be checked until the COMMIT below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO profiles VALUES ('Busy')", nullptr, nullptr, nullptr), SQLITE_OK);

    // "In use" has to differ from "damaged": a locked file judged damaged would be set aside and
    // replaced by the newer mirror while another program is writing it.
    EXPECT_EQ(check_main_database(where.DB_PATH), DbCheck::in_use);
    reconcile_database_copies(where);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(query_file(where.DB_PATH, "SELECT group_concat(name) FROM profiles"), "Main,Busy");
    EXPECT_EQ(query_file(where.mirrors[0], "SELECT name FROM profiles"), "Mirror");
    // Copying did not happen in either direction: this mirror was missing before and is still
    // missing.
    EXPECT_FALSE(fs::exists(where.mirrors[1]));
}

TEST(InitDb, CopiesOfTheGameStartingAtOnceOnANewFolderAllOpenIt) {
    // Two windows opened by an impatient double click, or a launcher started
    // twice: each copy creates the schema and the built-in presets at the
    // same moment, and each must wait for the other rather than fail.
    for (int round = 0; round < 5; ++round) {
        TempDir dir;
        DbLocations where = test_locations(dir);
        constexpr int kCopies = 6;
        // One pipe serves as the starting gate. Nothing is ever written to it; each child waits in
        // read until the last write end is closed and the read returns 0.
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::fflush(stdout);
        std::vector<pid_t> children;
        for (int i = 0; i < kCopies; ++i) {
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Each child closes its inherited write end, since the gate opens only when no
                // process holds one; a single end left open would keep them all waiting.
                close(go[1]);
                char c = 0;
                if (read(go[0], &c, 1) != 0) _exit(2);  // all start when the pipe closes
                try {
                    ProfileDB copy(where, populate_builtin_presets);
                    const bool listed = copy.list_profiles().empty();
                    copy.close();
                    // Exit codes tell the failures apart: 2 the gate, 3 profiles in a new
                    // database, 4 an exception, such as a lock that was not waited for.
                    _exit(listed ? 0 : 3);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "copy %d: %s\n", i, e.what());
                    _exit(4);
                }
            }
            children.push_back(child);
        }
        close(go[0]);
        // This opens the gate: with the parent's write end gone, all children still waiting go on
        // at nearly the same moment.
        close(go[1]);
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
        }
        // The total equals the number of different names only if no preset was stored twice, so
        // two copies that both found the table empty and filled it would show here.
        EXPECT_EQ(query_file(where.DB_PATH, "SELECT count(*) FROM presets WHERE is_builtin = 1"),
                  query_file(where.DB_PATH, "SELECT count(DISTINCT name) FROM presets WHERE is_builtin = 1"))
            << "each built-in preset once";
    }
}
