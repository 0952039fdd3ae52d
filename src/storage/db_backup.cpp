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

// Reports a copy's failure once, and its recovery.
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

std::optional<std::string> database_snapshot(sqlite3* con) {
    if (!con) return std::nullopt;
    // Through the connection, never by opening the file: closing any other
    // handle on an open database drops this process's SQLite locks on it, and
    // another program could then take the write-ahead log for its own and
    // delete it, with this connection's later writes in it. The pages are read
    // through SQLite's cache and log, so the image holds every commit without
    // folding the log into the file first (which would cost the caller a disk
    // flush); it is the file as it will be once the log is folded in.
    sqlite3_int64 size = 0;
    unsigned char* p = sqlite3_serialize(con, "main", &size, 0);
    if (!p) return std::nullopt;
    std::string out(reinterpret_cast<char*>(p), static_cast<size_t>(size));
    sqlite3_free(p);
    return out;
}

void write_backup_copies(const std::string& image, const DbLocations& where, std::set<std::string>* failing) {
    try {
        std::error_code ec;
        if (image.empty() || !fs::exists(where.DB_PATH, ec)) return;
        if (browser_bridge().is_browser()) {
            bool stored = browser_bridge().storage_set(BROWSER_DB_KEY, base64_encode(image));
            note(failing, BROWSER_DB_KEY, stored, "the browser refused to store it");
            return;
        }
        for (const std::string& mirror : where.mirrors) {
            if (same_file_path(mirror, where.DB_PATH)) continue;  // never replace the open file itself
            std::string why;
            // Not flushed: the main file is the durable copy (SQLite syncs it),
            // and a mirror torn by a power cut is never chosen at start-up.
            // Dated like the main file, which only ever grows newer, so the
            // main file keeps winning at the next start.
            bool ok = replace_file(mirror, image, modification_time(where.DB_PATH), false, false, &why);
            note(failing, mirror, ok, why);
        }
    } catch (const std::exception& e) {
        log_line(std::string("[Inkclash] Could not update the backup copies: ") + e.what());
    }
}
