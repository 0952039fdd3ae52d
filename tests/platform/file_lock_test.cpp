// The lock a running game holds on its database: refused to a second holder,
// in another process too, given back on release and when its process dies.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A fresh temporary folder for one test, removed with everything in it at the end of the scope.
// Tests that run at the same time therefore never compete for the same lock file.
struct LockDir {
    LockDir() {
        std::string tmpl = (fs::temp_directory_path() / "inkclash-lock-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~LockDir() {
        // The error_code overload reports a failed removal without throwing, which matters in a
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (fs::path(path) / name).string(); }
    std::string path;
};

// Runs `body` in a child process and returns its exit status.
template <class F>
int in_child(F body) {
    // Empties the buffer before the fork; otherwise the child would inherit a copy of the pending
    // text and could print it again.
    std::fflush(stdout);
    pid_t child = fork();
    // _exit ends the child without returning into the test runner or running the parent's
    // destructors, so the shared folder is not deleted from here. Locks local to body are already
    // released when it returns.
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and gives -1, which no caller takes for
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(FileLock, OneHolderAtATimeAndReleaseGivesItBack) {
    LockDir dir;
    const std::string path = dir.file("inkclash.db.lock");
    FileLock first, second;
    EXPECT_FALSE(first.held());
    EXPECT_EQ(first.acquire(path), FileLock::Result::held);
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(fs::exists(path)) << "the file is made when missing";
    // Both objects live in one process, so the lock must belong to the holder and not to the
    // process. POSIX fcntl record locks, for example, would let the second one in.
    EXPECT_EQ(second.acquire(path), FileLock::Result::busy);
    EXPECT_FALSE(second.held());

    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_EQ(second.acquire(path), FileLock::Result::held);

    // Moving hands the lock over; the moved-from object holds nothing.
    FileLock moved = std::move(second);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(second.held());
    EXPECT_EQ(first.acquire(path), FileLock::Result::busy);
    { FileLock gone = std::move(moved); }
    EXPECT_EQ(first.acquire(path), FileLock::Result::held) << "destruction releases";
}

TEST(FileLock, AnotherProcessIsRefusedWhileItIsHeld) {
    LockDir dir;
    const std::string path = dir.file("inkclash.db.lock");
    FileLock mine;
    ASSERT_EQ(mine.acquire(path), FileLock::Result::held);
    EXPECT_EQ(in_child([&] {
                  FileLock theirs;
                  return theirs.acquire(path) == FileLock::Result::busy ? 0 : 1;
              }),
              0);
    mine.release();
    EXPECT_EQ(in_child([&] {
                  FileLock theirs;
                  return theirs.acquire(path) == FileLock::Result::held ? 0 : 1;
              }),
              0);
}

TEST(FileLock, AKilledHolderLeavesNothingBehind) {
    LockDir dir;
    const std::string path = dir.file("inkclash.db.lock");
    // The pipe tells the parent when the child has tried to take the lock; without it the parent
    // might get there first.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileLock theirs;
        char c = theirs.acquire(path) == FileLock::Result::held ? 1 : 0;
        if (write(ready[1], &c, 1) != 1) _exit(2);
        // Keeps the lock without ever leaving the scope, so the destructor cannot release it and
        // only the death of the process can.
        for (;;) pause();
    }
    // With the parent's copy of the write end closed, read() returns 0 if the child dies early,
    // instead of blocking forever.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(c, 1);
    FileLock mine;
    EXPECT_EQ(mine.acquire(path), FileLock::Result::busy);
    kill(child, SIGKILL);
    // kill() only sends the signal. Waiting makes sure the process has ended, and its files are
    // closed, before the lock is tried again.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(mine.acquire(path), FileLock::Result::held);
}

TEST(FileLock, AFileThatCannotBeMadeFailsWithAReason) {
    LockDir dir;
    FileLock lock;
    std::string why;
    // acquire() makes the file but not its parent folder, and the reason it gives includes the
    // path.
    EXPECT_EQ(lock.acquire(dir.file("no such folder/inkclash.db.lock"), &why), FileLock::Result::failed);
    EXPECT_FALSE(lock.held());
    EXPECT_NE(why.find("no such folder"), std::string::npos) << why;
}
