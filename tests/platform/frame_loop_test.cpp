// Driving and pacing the frame loop on the desktop, and the shared pointer
// that peers and sockets are swapped through.
#include "platform/frame_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/atomic_shared_ptr.h"
#include "platform/crypto.h"

TEST(FrameLoop, RunsFramesUntilOneSaysStopThenFinishesOnce) {
    int frames = 0, finished = 0, frames_at_finish = -1;
    run_frame_loop([&] { return ++frames < 5; },
                   [&] {
                       ++finished;
                       frames_at_finish = frames;
                   });
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(frames_at_finish, 5);  // finish comes after the last frame, before the call returns
}

TEST(FrameLoop, ClockKeepsFramesApartAndDoesNotMakeUpForLateOnes) {
    SDL_Init(SDL_INIT_TIMER);
    const Uint64 freq = SDL_GetPerformanceFrequency();
    Uint64 last = SDL_GetPerformanceCounter();
    const Uint64 start = last;
    for (int i = 0; i < 6; ++i) wait_for_frame_clock(last, 60);
    EXPECT_GE(SDL_GetPerformanceCounter() - start, 6 * (freq / 60));
    // A frame that came far too late starts the clock anew from now.
    Uint64 stale = SDL_GetPerformanceCounter() - freq;
    wait_for_frame_clock(stale, 60);
    EXPECT_GE(stale, SDL_GetPerformanceCounter() - freq / 10);
}

TEST(AtomicSharedPtr, LoadsStoresAndExchangesWholeValues) {
    AtomicSharedPtr<int> slot;
    EXPECT_EQ(slot.load(), nullptr);
    auto one = std::make_shared<int>(1);
    slot.store(one);
    EXPECT_EQ(slot.load(), one);
    auto two = std::make_shared<int>(2);
    EXPECT_EQ(slot.exchange(two), one);
    EXPECT_EQ(*slot.load(), 2);

    // Compare-and-swap only replaces the value it was told about.
    std::shared_ptr<int> expected = one;
    EXPECT_FALSE(slot.compare_exchange_strong(expected, nullptr));
    EXPECT_EQ(expected, two);
    EXPECT_EQ(slot.load(), two);
    EXPECT_TRUE(slot.compare_exchange_strong(expected, nullptr));
    EXPECT_EQ(slot.load(), nullptr);
}

TEST(AtomicSharedPtr, ThreadsSwappingValuesNeverLoseOrTearOne) {
    AtomicSharedPtr<int> slot;
    slot.store(std::make_shared<int>(0));
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                auto old = slot.exchange(std::make_shared<int>(t * 10000 + i));
                if (!old || *old < 0) ++bad;
                if (auto now = slot.load(); !now) ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_NE(slot.load(), nullptr);
}

TEST(SecureRandom, FillsBuffersWithBytesThatDiffer) {
    unsigned char a[64] = {}, b[64] = {};
    ASSERT_TRUE(crypto::random_bytes(a, sizeof a));
    ASSERT_TRUE(crypto::random_bytes(b, sizeof b));
    // 64 random bytes repeating, or staying all zero, is beyond chance.
    EXPECT_NE(std::vector<unsigned char>(a, a + 64), std::vector<unsigned char>(b, b + 64));
    EXPECT_NE(std::vector<unsigned char>(a, a + 64), std::vector<unsigned char>(64, 0));
}
