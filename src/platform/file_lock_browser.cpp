// FileLock in the page: its file system lives in the page's memory and no
// other process can see it, so a lock only has to keep this one program from
// taking the same file twice (as flock() refuses a second open elsewhere).
#include "platform/file_lock.h"

#include <map>
#include <utility>

namespace {

// Held locks by handle; handles are never reused.
std::map<std::intptr_t, std::string>& held_locks() {
    static std::map<std::intptr_t, std::string> locks;
    return locks;
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, NO_HANDLE)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, NO_HANDLE);
    }
    return *this;
}

FileLock::Result FileLock::acquire(const std::string& path, std::string*) {
    release();
    for (const auto& [handle, locked] : held_locks()) {
        if (locked == path) return Result::busy;
    }
    static std::intptr_t next = 1;
    handle_ = next++;
    held_locks()[handle_] = path;
    return Result::held;
}

void FileLock::release() {
    if (handle_ == NO_HANDLE) return;
    held_locks().erase(handle_);
    handle_ = NO_HANDLE;
}
