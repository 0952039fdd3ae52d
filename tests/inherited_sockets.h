// What a program launched now would inherit: the sockets among the file
// descriptors it starts with, found by running `ls -l /proc/self/fd`.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

extern char** environ;

// The "socket:[inode]" entries a launched program finds open, or a set
// holding one "<...>" entry when the program could not be run.
inline std::set<std::string> sockets_a_launched_program_inherits() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {"<no pipe>"};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>("ls"), const_cast<char*>("-l"), const_cast<char*>("/proc/self/fd"), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, "ls", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    if (rc != 0) return {"<ls did not start>"};
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (text.find("/proc/") == std::string::npos) return {"<no listing>"};
    std::set<std::string> sockets;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find("socket:[");
        if (at != std::string::npos) sockets.insert(line.substr(at));
    }
    return sockets;
}

// The sockets in `now` that were not in `before` (whatever the test's own
// parent passed down is not the game's doing).
inline std::set<std::string> new_sockets(const std::set<std::string>& before, const std::set<std::string>& now) {
    std::set<std::string> fresh;
    for (const auto& s : now)
        if (!before.count(s)) fresh.insert(s);
    return fresh;
}

inline std::string joined(const std::set<std::string>& items) {
    std::string out;
    for (const auto& s : items) out += s + " ";
    return out;
}
