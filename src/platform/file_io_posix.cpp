/*
 * Whole-file writes, renames and flushes go straight to POSIX calls, and nothing is kept between
 * one call and the next. Failures come back as false, with a message built from errno when the
 * caller passed a string for it.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace file_io {

bool write_file(const std::string& path, const std::string& bytes, bool flush, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot write " + path + ": " + why;
        return false;
    };
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(std::strerror(errno));
    size_t done = 0;
    // write() may take fewer bytes than asked: with 10 bytes and a first call that takes 4, the
    // next starts at offset 4 and asks for 6. Empty `bytes` skips the loop and leaves an empty
    // file.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Copied before close(), which may change errno.
            std::string why = std::strerror(errno);
            ::close(fd);
            return fail(why);
        }
        done += static_cast<size_t>(n);
    }
    int synced = flush ? ::fsync(fd) : 0;
    std::string why = synced != 0 ? std::strerror(errno) : "";
    // A close error is reported only when the flush succeeded, so the earlier reason is kept.
    if (::close(fd) != 0 && synced == 0) {
        synced = -1;
        why = std::strerror(errno);
    }
    return synced == 0 ? true : fail(why);
}

bool rename_over(const std::string& from, const std::string& to, std::string* error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    if (error) *error = "cannot replace " + to + ": " + std::strerror(errno);
    return false;
}

bool flush_file(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    const int synced = ::fsync(fd);
    const std::string why = synced != 0 ? std::strerror(errno) : "";
    ::close(fd);
    if (synced != 0 && error) *error = "cannot flush " + path + ": " + why;
    return synced == 0;
}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string process_tag() { return std::to_string(::getpid()); }

}  // namespace file_io
