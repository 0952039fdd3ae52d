// File-level operations on database copies: checking that a file is a readable
// SQLite database, and replacing a copy whole so that a crash never leaves it
// half written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// How a database file looks on inspection.
enum class DbCheck {
    ok,       // a readable SQLite database that passes PRAGMA quick_check
    damaged,  // missing, empty, wrong header, unopenable or failing the check
    in_use,   // locked by another running copy of the game; not judged
};

// Checks a copy that nobody has open (a mirror, a starter, a downloaded copy).
// It is opened read-only and left untouched; a write-ahead log beside it is
// not read.
DbCheck check_database_copy(const std::string& path);

// Checks the main file, which may carry a journal or write-ahead log from a
// crash: it is opened like the game opens it (so SQLite finishes or rolls back
// what the log holds) and committed log contents are folded into the file.
DbCheck check_main_database(const std::string& path);

inline bool is_readable_database(const std::string& path) { return check_database_copy(path) == DbCheck::ok; }

// The whole file, or absent when it cannot be read.
std::optional<std::string> read_whole_file(const std::string& path);

// Replaces `path` with `bytes`: creates missing folders, writes a temporary file
// beside it (flushed to disk first when `flush` is set), gives it `mtime` when
// one is given, then renames it over `path`, so a crash leaves the old or the
// new file, never half of one. With `drop_journal` the old file's "-wal"/"-shm"
// companions are removed first (they belong to the replaced database). On
// failure returns false with the reason in `error` and leaves `path` as it was.
bool replace_file(const std::string& path, const std::string& bytes,
                  std::optional<std::filesystem::file_time_type> mtime, bool drop_journal, bool flush,
                  std::string* error);

// The file's modification time, or absent.
std::optional<std::filesystem::file_time_type> modification_time(const std::string& path);
