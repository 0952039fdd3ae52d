// Files on Windows through the wide-character API, so any UTF-8 path works
// whatever the system's code page.
#include "platform/file_io.h"
#include "platform/wide_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>
#include <cstdio>

namespace {

// Reads the calling thread's last error, so it has to run before another Windows call replaces
// that value. When the system has no message for the code, the number stands in, as in "error 5".
std::string file_error_text() {
    const DWORD code = GetLastError();
    char* buf = nullptr;
    DWORD len = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<LPSTR>(&buf), 0, nullptr);
    std::string text = len && buf ? std::string(buf, len) : "error " + std::to_string(code);
    if (buf) LocalFree(buf);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied", ready to close a longer message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

namespace file_io {

bool write_file(const std::string& path, const std::string& bytes, bool flush, std::string* error) {
    auto fail = [&]() {
        if (error) *error = "cannot write " + path + ": " + file_error_text();
        return false;
    };
    // While the handle is open, others may open the file to read but not to write.
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail();
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t left = bytes.size() - done;
        // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 1 GiB: 2.5
        // GiB is asked for as 1, 1 and 0.5.
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD wrote = 0;
        // A call that succeeds but writes nothing counts as a failure, since `done` would never
        // advance and the loop would not end.
        if (!WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
            // The message is built before CloseHandle, which could change the last error.
            bool r = fail();
            CloseHandle(h);
            return r;
        }
        done += wrote;
    }
    if (flush && !FlushFileBuffers(h)) {
        bool r = fail();
        CloseHandle(h);
        return r;
    }
    if (!CloseHandle(h)) return fail();
    return true;
}

bool rename_over(const std::string& from, const std::string& to, std::string* error) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
    // which would not be one step. Write-through holds the return until the move has reached the
    // disk.
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    if (error) *error = "cannot replace " + to + ": " + file_error_text();
    return false;
}

bool flush_file(const std::string& path, std::string* error) {
    // Shared every way, so the program that writes the file (and may delete
    // it) is never stopped by this handle.
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A missing folder on the way counts as done too, just like a missing file.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        if (error) *error = "cannot open " + path + ": " + file_error_text();
        return false;
    }
    const bool flushed = FlushFileBuffers(h) != 0;
    if (!flushed && error) *error = "cannot flush " + path + ": " + file_error_text();
    CloseHandle(h);
    return flushed;
}

std::FILE* open_file(const std::string& path, const char* mode) {
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

std::string process_tag() { return std::to_string(GetCurrentProcessId()); }

}  // namespace file_io
