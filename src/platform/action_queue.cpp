/*
 * Hands work from one thread to another through a mutex-guarded deque: put() appends at the back,
 * and drain() takes from the front and runs each action with the mutex released. An action that
 * throws is logged and still counted, so it does not hold up those behind it.
 */
#include "platform/action_queue.h"

#include <cstdio>
#include <exception>
#include <utility>

void ActionQueue::put(Action action) {
    // An empty std::function would throw when drain() called it, so it is dropped here.
    if (!action) return;
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.push_back(std::move(action));
}

size_t ActionQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return actions_.size();
}

size_t ActionQueue::drain() {
    size_t ran = 0;
    for (;;) {
        // Declared outside the locked block, so whatever the action captured is also destroyed
        // with the lock released.
        Action action;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (actions_.empty()) break;
            action = std::move(actions_.front());
            actions_.pop_front();
        }
        // The lock is released while the action runs, so it may queue more work.
        try {
            action();
        } catch (const std::exception& e) {
            std::printf("Error in DB queue action: %s\n", e.what());
            std::fflush(stdout);
        } catch (...) {
            std::printf("Error in DB queue action: unknown error\n");
            std::fflush(stdout);
        }
        ++ran;
    }
    return ran;
}
