// An exclusive lock on a file, held by this process until it is released or
// the process ends (the system drops it even after a crash). Copies of the
// game use it to tell that another copy is running: a second process asking
// for the same file is refused at once. Advisory only; the file's bytes are
// never touched. One implementation per platform, chosen by the build.
#pragma once

#include <cstdint>
#include <string>

class FileLock {
public:
    enum class Result {
        held,    // this object now holds the lock
        busy,    // another open of the file (another process) holds it
        failed,  // the file could not be opened or locked for another reason
    };

    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens `path` (created when missing) and takes the lock without waiting.
    // A lock this object already holds is released first. On `failed` the
    // reason is put in `error` when one is given.
    Result acquire(const std::string& path, std::string* error = nullptr);
    bool held() const { return handle_ != NO_HANDLE; }
    // Gives the lock back and closes the file; nothing when none is held.
    void release();

private:
    static constexpr std::intptr_t NO_HANDLE = -1;
    std::intptr_t handle_ = NO_HANDLE;  // file descriptor or Windows HANDLE
};
