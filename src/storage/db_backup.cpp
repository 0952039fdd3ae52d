#include "storage/db_backup.h"

#include <cstdio>
#include <filesystem>

#include "platform/browser_bridge.h"
#include "storage/base64.h"
#include "storage/db_files.h"
#include "storage/db_recovery.h"
#include "platform/log_line.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> serialized(sqlite3* con) {
    sqlite3_int64 size = 0;
    unsigned char* p = sqlite3_serialize(con, "main", &size, 0);
    if (!p) return std::nullopt;
    std::string out(reinterpret_cast<char*>(p), static_cast<size_t>(size));
    sqlite3_free(p);
    return out;
}

// Reports a mirror's failure once, and its recovery.
void note(std::set<std::string>* failing, const std::string& path, bool ok, const std::string& why) {
    if (!failing) {
        if (!ok) log_line("[Inkclash] Could not update the backup copy " + path + ": " + why);
        return;
    }
    if (ok) {
        failing->erase(path);
    } else if (failing->insert(path).second) {
        log_line("[Inkclash] Could not update the backup copy " + path + ": " + why);
    }
}

}  // namespace

std::optional<std::string> database_snapshot(sqlite3* con, const std::string& db_path) {
    if (!con) return read_whole_file(db_path);
    // Through the connection, never by opening the file: closing any other
    // handle on an open database drops this process's SQLite locks on it, and
    // another program could then take the write-ahead log for its own and
    // delete it, with this connection's later writes in it.
    // The write-ahead log is folded into the file first when nothing stops it,
    // so a copy made now matches the file byte for byte.
    sqlite3_wal_checkpoint_v2(con, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return serialized(con);
}

void backup_local_db(sqlite3* con, const DbLocations& where, std::set<std::string>* failing) {
    try {
        std::error_code ec;
        if (browser_bridge().is_browser()) {
            if (!fs::exists(where.DB_PATH, ec)) return;
            auto bytes = database_snapshot(con, where.DB_PATH);
            if (!bytes || bytes->empty()) return;
            bool stored = browser_bridge().storage_set(BROWSER_DB_KEY, base64_encode(*bytes));
            note(failing, BROWSER_DB_KEY, stored, "the browser refused to store it");
            return;
        }
        if (!fs::exists(where.DB_PATH, ec)) return;
        std::optional<std::string> bytes;
        for (const std::string& mirror : where.mirrors) {
            if (same_file_path(mirror, where.DB_PATH)) continue;  // never replace the open file itself
            if (!bytes) {
                bytes = database_snapshot(con, where.DB_PATH);
                if (!bytes || bytes->empty()) return;
            }
            std::string why;
            // Not flushed: the main file is the durable copy (SQLite syncs it),
            // and a mirror torn by a power cut is never chosen at start-up.
            bool ok = replace_file(mirror, *bytes, modification_time(where.DB_PATH), false, false, &why);
            note(failing, mirror, ok, why);
        }
    } catch (const std::exception& e) {
        log_line(std::string("[Inkclash] Could not update the backup copies: ") + e.what());
    }
}
