// File-level operations on database copies: checking that a file is a readable
// SQLite database, and replacing a copy whole so that a crash never leaves it
// half written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// True when the file exists, is not empty, starts with the SQLite header and
// passes PRAGMA quick_check. The file is opened read-only and left untouched
// (its write-ahead log, if any, is not read).
bool is_readable_database(const std::string& path);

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
