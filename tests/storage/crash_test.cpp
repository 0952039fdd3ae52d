// A game process killed in the middle of a stream of saves must leave a
// database that opens with every change it had committed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "storage/db_files.h"
#include "storage/profile_db.h"
#include "storage_fixture.h"

namespace {

// Child: saves friends 0, 1, 2, ... (each its own committed, mirrored change)
// and reports each number on the pipe once the store has returned.
[[noreturn]] void writer(const DbLocations& where, int fd) {
    ProfileDB db(where);
    for (int i = 0;; ++i) {
        if (!db.add_friend(1, "friend" + std::to_string(i), std::to_string(i))) _exit(3);
        if (!db.save_progress(1, 1 + i % 30, i, i, i, i)) _exit(4);
        if (write(fd, &i, sizeof i) != sizeof i) _exit(5);
    }
}

}  // namespace

TEST(Crash, KilledWriterLeavesEveryCommittedRow) {
    // Kill after different numbers of saves, so the kill lands in different
    // places (inside a commit, a checkpoint, a mirror copy).
    for (int round = 0; round < 6; ++round) {
        TempDir dir;
        DbLocations where = test_locations(dir);
        {
            ProfileDB setup(where);
            ASSERT_EQ(setup.create_profile("Ann"), 1);
        }
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fflush(stdout);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            writer(where, fds[1]);
        }
        close(fds[1]);
        const int wanted = 5 + round * 7;
        int last = -1, got = 0;
        while (got < wanted && read(fds[0], &last, sizeof last) == sizeof last) ++got;
        // Let it run on for a moment so the kill lands mid-way through something.
        usleep(static_cast<useconds_t>(300 * (round + 1)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Numbers acknowledged after we stopped counting are committed too.
        int more = 0;
        while (read(fds[0], &more, sizeof more) == sizeof more) last = more;
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own: " << status;
        ASSERT_GE(last, wanted - 1);

        ProfileDB db(where);
        EXPECT_TRUE(is_readable_database(where.DB_PATH));
        auto friends = db.list_friends(1);
        ASSERT_GE(static_cast<int>(friends.size()), last + 1) << "round " << round;
        for (int i = 0; i <= last; ++i) EXPECT_EQ(friends[i].address, std::to_string(i)) << "round " << round;
        ProgressRecord r = db.get_progress(1).value();
        EXPECT_GE(r.total_kills, last) << "round " << round;
        // The copies agree with the main file after the start-up.
        for (const auto& m : where.mirrors) {
            EXPECT_EQ(query_file(m, "SELECT count(*) FROM friends"), std::to_string(friends.size())) << m;
        }
    }
}
