// FileLock on Windows: LockFileEx on the first byte of a handle opened for
// sharing, so other copies can open the file but not lock it.
#include "platform/file_lock.h"
#include "platform/wide_text.h"

#include <windows.h>

#include <utility>

namespace {

// Turns the thread's last error into text, without the trailing line break. FormatMessageA
// allocates the buffer itself, so it is given back with LocalFree once copied.
std::string lock_error_text() {
    DWORD code = GetLastError();
    char* buf = nullptr;
    DWORD len = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<LPSTR>(&buf), 0, nullptr);
    std::string text = len && buf ? std::string(buf, len) : "error " + std::to_string(code);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

// The source is left with NO_HANDLE, so its destructor releases nothing and the lock has one
// owner.
FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, NO_HANDLE)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    // Without this check, moving an object onto itself would release its own lock.
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, NO_HANDLE);
    }
    return *this;
}

FileLock::Result FileLock::acquire(const std::string& path, std::string* error) {
    // Must come before the new open: this object's old handle on the same file would make the lock
    // attempt return busy. The old lock is gone even if the new one then fails.
    release();
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = "cannot open " + path + ": " + lock_error_text();
        return Result::failed;
    }
    OVERLAPPED at{};  // the first byte of the file
    // Locks one byte at offset 0. Windows allows a range past the end of the file, so a newly
    // created, empty file can be locked as well.
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        // Taken first, because building the text and closing the handle may both change the last
        // error.
        const DWORD code = GetLastError();
        std::string why = lock_error_text();
        CloseHandle(h);
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_SHARING_VIOLATION) return Result::busy;
        if (error) *error = "cannot lock " + path + ": " + why;
        return Result::failed;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return Result::held;
}

void FileLock::release() {
    if (handle_ == NO_HANDLE) return;
    HANDLE h = as_handle(handle_);
    handle_ = NO_HANDLE;
    OVERLAPPED at{};
    // The range has to match the one locked in acquire(): offset 0, length 1.
    UnlockFileEx(h, 0, 1, 0, &at);
    CloseHandle(h);
}
