// FileLock on POSIX systems: flock() on an open descriptor. The lock belongs to
// the open file description, so it is shared with nothing else, not even a
// second open of the same file in this process.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, NO_HANDLE)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, NO_HANDLE);
    }
    return *this;
}

FileLock::Result FileLock::acquire(const std::string& path, std::string* error) {
    release();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return Result::failed;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return Result::busy;
        if (error) *error = "cannot lock " + path + ": " + std::strerror(err);
        return Result::failed;
    }
    handle_ = fd;
    return Result::held;
}

void FileLock::release() {
    if (handle_ == NO_HANDLE) return;
    int fd = static_cast<int>(handle_);
    handle_ = NO_HANDLE;
    ::flock(fd, LOCK_UN);
    ::close(fd);
}
