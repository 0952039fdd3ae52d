// The queue through which background tasks hand work to the frame loop. Any
// thread may add an action; only the frame loop takes them out and runs them,
// first in, first out.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class ActionQueue {
public:
    using Action = std::function<void()>;

    void put(Action action);
    // Runs actions until the queue is empty, including ones added meanwhile.
    // A failing action is reported as "Error in DB queue action: <error>" and
    // the drain goes on. Returns how many actions ran.
    size_t drain();
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<Action> actions_;
};

