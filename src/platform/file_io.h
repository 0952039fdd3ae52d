// Writing whole files safely: a new file flushed to disk, an atomic rename over
// an existing one, and a name part unique to this process for temporary files.
// One implementation per platform (file_io_posix.cpp, file_io_windows.cpp).
// Paths are UTF-8 text.
#pragma once

#include <cstdio>
#include <string>

namespace file_io {

// Creates or truncates `path` and writes `bytes` to it, flushed to the disk
// when `flush` is set. On failure returns false with the reason in `error`;
// a partly written file may be left behind.
bool write_file(const std::string& path, const std::string& bytes, bool flush, std::string* error);

// Moves `from` onto `to`, replacing a file already there in one step, so a
// reader sees the old or the new file and never a mix.
bool rename_over(const std::string& from, const std::string& to, std::string* error);

// Flushes what is already written to `path` to the disk, through a handle of
// its own (the writer's handle stays as it is). A missing file counts as done.
bool flush_file(const std::string& path, std::string* error);

// std::fopen for a UTF-8 path (on Windows a plain fopen would read the path
// in the ANSI code page).
std::FILE* open_file(const std::string& path, const char* mode);

// Text unique to this process among running processes (its id).
std::string process_tag();

}  // namespace file_io
