#include "storage/database.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/browser_bridge.h"
#include "storage/db_recovery.h"
#include "storage/sql_statement.h"
#include "platform/log_line.h"

namespace fs = std::filesystem;

const char* const SCHEMA_STATEMENTS[7] = {
    "CREATE TABLE IF NOT EXISTS profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
    "display_color TEXT DEFAULT '60,120,255', created_at REAL, last_played REAL)",
    "CREATE TABLE IF NOT EXISTS progress (profile_id INTEGER PRIMARY KEY, ap_level INTEGER DEFAULT 1, "
    "ap_xp INTEGER DEFAULT 0, total_kills INTEGER DEFAULT 0, total_games INTEGER DEFAULT 0, "
    "best_kills INTEGER DEFAULT 0, ai_preset_tries INTEGER DEFAULT 3)",
    "CREATE TABLE IF NOT EXISTS settings (profile_id INTEGER, key TEXT, value TEXT, PRIMARY KEY (profile_id, key))",
    "CREATE TABLE IF NOT EXISTS drawn_art (profile_id INTEGER, art_type TEXT, art_data TEXT, "
    "PRIMARY KEY (profile_id, art_type))",
    "CREATE TABLE IF NOT EXISTS friends (id INTEGER PRIMARY KEY AUTOINCREMENT, profile_id INTEGER, name TEXT, "
    "ip_address TEXT)",
    "CREATE TABLE IF NOT EXISTS presets (id INTEGER PRIMARY KEY AUTOINCREMENT, profile_id INTEGER, name TEXT, "
    "is_builtin INTEGER DEFAULT 0, data_json TEXT, created_at REAL)",
    "CREATE TABLE IF NOT EXISTS dust_cache (profile_id INTEGER PRIMARY KEY, dust REAL DEFAULT 0.0, "
    "owned_items TEXT DEFAULT '[]', equipped_items TEXT DEFAULT '[]')",
};

namespace {

// Switching a new file to write-ahead logging needs the file to itself, and
// SQLite answers "locked" at once, without its busy handler, while another
// copy of the game is doing the same: the switch is tried again for as long
// as a write would wait.
void use_write_ahead_log(sqlite3* con) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        try {
            sql_exec(con, "PRAGMA journal_mode=WAL");
            return;
        } catch (const SqlError& e) {
            if ((e.code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= give_up) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void create_schema(sqlite3* con) {
    // IMMEDIATE takes the write lock up front, so a second copy of the game
    // starting at the same moment waits for it (the busy timeout) instead of
    // failing: a deferred transaction that read the schema first cannot
    // upgrade once the other copy has written.
    sql_exec(con, "BEGIN IMMEDIATE");
    try {
        for (const char* sql : SCHEMA_STATEMENTS) sql_exec(con, sql);
        // Databases from before the AI tries existed gain the column last.
        try {
            sql_exec(con, "ALTER TABLE progress ADD COLUMN ai_preset_tries INTEGER DEFAULT 3");
        } catch (const SqlError& e) {
            if (std::strstr(e.what(), "duplicate column") == nullptr) {
                std::printf("[Inkclash] Could not add the AI tries column: %s\n", e.what());
                std::fflush(stdout);
            }
        }
        sql_exec(con, "COMMIT");
    } catch (...) {
        if (!sqlite3_get_autocommit(con)) sqlite3_exec(con, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace

std::string db_lock_path(const DbLocations& where) { return where.DB_PATH + ".lock"; }

sqlite3* init_db(const DbLocations& where, FileLock* lock) {
    std::error_code ec;
    fs::path folder = fs::path(where.DB_PATH).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);  // a failure shows when the file is opened

    // SQLite's own locks cannot tell whether another copy of the game has the
    // file open (in write-ahead-log mode an idle connection holds nothing a
    // reader would see), so a running game holds a lock of its own. Copying a
    // mirror over the file it is using would lose its later changes.
    FileLock start_up_lock;
    FileLock& held = lock ? *lock : start_up_lock;
    std::string why;
    FileLock::Result state = held.acquire(db_lock_path(where), &why);
    if (state == FileLock::Result::busy) {
        log_line("[Inkclash] Another copy of the game is using the database; its copies are left as they are");
    } else {
        // Without a lock file (a read-only folder) the check of the main file's
        // own locks in the reconciliation is the remaining guard.
        if (state == FileLock::Result::failed) log_line("[Inkclash] Could not lock the database: " + why);
        bool restored = false;
        if (browser_bridge().is_browser()) restored = restore_from_browser_storage(where, browser_bridge());
        if (where.is_mobile && !restored) copy_starter_database(where);
        reconcile_database_copies(where);
    }

    sqlite3* con = nullptr;
    int rc = sqlite3_open_v2(where.DB_PATH.c_str(), &con, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = sql_error_text(con);
        sqlite3_close(con);
        throw SqlError(rc, "cannot open " + where.DB_PATH + ": " + msg);
    }
    try {
        sqlite3_busy_timeout(con, 5000);
        use_write_ahead_log(con);
        // Commits do not wait for the disk: the log stays whole through a
        // crash of the game either way, and the store's backup writer flushes
        // it to the disk in the background right after each change.
        sql_exec(con, "PRAGMA synchronous=NORMAL");
        create_schema(con);
    } catch (const SqlError& e) {
        sqlite3_close(con);
        throw SqlError(e.code, "cannot open " + where.DB_PATH + ": " + e.what());
    }
    return con;
}

sqlite3* init_db() { return init_db(current_db_locations()); }
