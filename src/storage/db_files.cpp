/*
 * Inspects SQLite files and reads or replaces them whole. Both checks start with a cheap look at
 * the header and then share one integrity check, but they open the file differently: a copy is
 * treated as unchanging, while the main file is opened for writing so that SQLite can deal with
 * its log. Replacement prepares a complete temporary file first and touches the target's name
 * last, so the order of its steps matters.
 */
#include "storage/db_files.h"

#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/file_io.h"

namespace fs = std::filesystem;

namespace {

// A file: URI for a path, escaping the characters that mean something in a URI.
std::string file_uri(const std::string& path) {
    // Made absolute so that the URI doesn't depend on the working directory.
    std::string abs = fs::absolute(path).string();
    std::string out = "file:";
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : abs) {
        // Spaces, control characters and non-ASCII bytes are escaped too, so "my db#1" becomes
        // "my%20db%231". The unsigned type keeps the shift below within the hex digits.
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    // With this option SQLite takes no locks and ignores any log, which is right only for a file
    // that nobody changes meanwhile.
    return out + "?immutable=1";
}

}  // namespace

namespace {

// Rejects missing, short or foreign files before SQLite opens them. Passing shows only that the
// start looks right, not that the contents are sound.
bool has_sqlite_header(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    auto size = fs::file_size(path, ec);
    if (ec || size < 100) return false;  // shorter than the file header
    std::ifstream in(path, std::ios::binary);
    char head[16] = {};
    if (!in.read(head, sizeof head)) return false;
    // Compares all 16 bytes including the closing zero, which a string comparison would not check.
    return std::memcmp(head, "SQLite format 3\0", 16) == 0;
}

// The low byte holds the primary code, so extended codes count as well: SQLITE_BUSY_SNAPSHOT is
// 517, and 517 & 0xff is 5, SQLITE_BUSY.
bool is_busy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// Runs PRAGMA quick_check on an open connection.
DbCheck quick_check(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    // Preparing may already have to read the schema, so a lock can show up here as well as while
    // stepping.
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return is_busy(rc) ? DbCheck::in_use : DbCheck::damaged;
    }
    int rows = 0;
    bool all_ok = true;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++rows;
        const unsigned char* t = sqlite3_column_text(st, 0);
        if (!t || std::strcmp(reinterpret_cast<const char*>(t), "ok") != 0) all_ok = false;
    }
    sqlite3_finalize(st);
    if (is_busy(rc)) return DbCheck::in_use;
    // A sound database answers with exactly one row, "ok"; problems come back as other text, and a
    // step that ends in an error also counts as damage.
    return rc == SQLITE_DONE && rows == 1 && all_ok ? DbCheck::ok : DbCheck::damaged;
}

}  // namespace

DbCheck check_database_copy(const std::string& path) {
    if (!has_sqlite_header(path)) return DbCheck::damaged;
    sqlite3* db = nullptr;
    DbCheck result = DbCheck::damaged;
    if (sqlite3_open_v2(file_uri(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        result = quick_check(db);
        if (result == DbCheck::in_use) result = DbCheck::damaged;  // nothing locks an immutable file
    }
    // Runs after a failed open too, since SQLite can hand back a handle along with the error;
    // closing null does nothing.
    sqlite3_close(db);
    return result;
}

DbCheck check_main_database(const std::string& path) {
    if (!has_sqlite_header(path)) return DbCheck::damaged;
    sqlite3* db = nullptr;
    DbCheck result = DbCheck::damaged;
    // No create flag, so a file that vanished since the header check is not replaced by an empty
    // database.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        // Waits up to two seconds for a lock to clear before the result becomes in_use.
        sqlite3_busy_timeout(db, 2000);
        result = quick_check(db);
        // Commits a crash left in the log go into the file, so the file that is
        // compared and copied holds them. Only meaningful in WAL mode.
        if (result == DbCheck::ok) sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    } else if (is_busy(rc)) {
        result = DbCheck::in_use;
    }
    sqlite3_close(db);
    return result;
}

std::optional<std::string> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    // An empty file passes and gives an empty string, so callers that need contents must test for
    // that separately.
    if (in.bad()) return std::nullopt;
    return std::move(ss).str();
}

std::optional<fs::file_time_type> modification_time(const std::string& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return t;
}

bool replace_file(const std::string& path, const std::string& bytes, std::optional<fs::file_time_type> mtime,
                  bool drop_journal, bool flush, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::error_code ec;
    fs::path target(path);
    // A bare file name has no parent, and asking to create an empty path would fail.
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail("cannot create folder " + target.parent_path().string() + ": " + ec.message());
    }
    // A name of our own, so two writers never share a half-written file.
    std::string tmp = path + ".tmp" + file_io::process_tag();
    std::string why;
    if (!file_io::write_file(tmp, bytes, flush, &why)) {
        // The write may have stopped halfway, so the partial temporary file is cleared away.
        fs::remove(tmp, ec);
        return fail(why);
    }
    // Set on the temporary file, so the target never appears under its own name with the time of
    // writing instead of the requested one.
    if (mtime) {
        fs::last_write_time(tmp, *mtime, ec);
        if (ec) {
            fs::remove(tmp, ec);
            return fail("cannot set the time of " + tmp);
        }
    }
    // SQLite could take a log left beside the new file for its own, so the companions go before
    // the new bytes arrive.
    if (drop_journal) {
        fs::remove(path + "-wal", ec);
        fs::remove(path + "-shm", ec);
    }
    if (!file_io::rename_over(tmp, path, &why)) {
        fs::remove(tmp, ec);
        return fail(why);
    }
    return true;
}
