/*
 * Checks the action queue from both ends: put() from several producer threads or from inside a
 * running action, and drain() on the test's own thread, which runs the actions and returns how
 * many it took. The actions write plain vectors and counters without a lock, so the tests rely on
 * the draining thread alone running them.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/action_queue.h"

TEST(ActionQueue, ActionsFromSeveralThreadsRunOnceInOrderPerThread) {
    ActionQueue q;
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<int>> ran(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) q.put([&ran, t, i] { ran[t].push_back(i); });
        });
    }
    // Drain while producers are still adding, as the frame loop would.
    size_t total = 0;
    while (total < size_t{kThreads} * kEach) total += q.drain();
    // All 2000 actions (4 x 500) have run by now, so the producers have nothing left to add. The
    // join is still needed, because destroying a joinable std::thread ends the program.
    for (auto& th : threads) th.join();
    EXPECT_EQ(total, size_t{kThreads} * kEach);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(ran[t].size(), size_t{kEach});
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(ran[t][i], i) << "thread " << t;
    }
    EXPECT_EQ(q.drain(), 0u);
}

TEST(ActionQueue, AFailingActionIsReportedAndTheRestStillRun) {
    ActionQueue q;
    std::vector<int> ran;
    q.put([&] { ran.push_back(1); });
    q.put([] { throw std::runtime_error("disk is full"); });
    // An int is not a std::exception, so drain() has to survive thrown values that carry no
    // message too.
    q.put([] { throw 42; });
    q.put([&] { ran.push_back(4); });
    testing::internal::CaptureStdout();
    // Failed actions count as taken: two that ran to their end plus two that threw.
    EXPECT_EQ(q.drain(), 4u);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ran, (std::vector<int>{1, 4}));
    EXPECT_NE(out.find("Error in DB queue action: disk is full"), std::string::npos) << out;
    EXPECT_EQ(q.size(), 0u);
}

TEST(ActionQueue, ActionsQueuedByAnActionRunInTheSameDrain) {
    ActionQueue q;
    int n = 0;
    // The inner put() happens while drain() is still running the outer action, so a plain mutex
    // held across the call would deadlock here.
    q.put([&] { q.put([&] { ++n; }); });
    EXPECT_EQ(q.drain(), 2u);
    EXPECT_EQ(n, 1);
}
