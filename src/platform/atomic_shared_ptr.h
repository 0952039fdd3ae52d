// A shared pointer that several threads read and replace whole (the peers, a
// connection's socket). Standard libraries without std::atomic<std::shared_ptr>
// (the browser build's) need it; it behaves the same everywhere.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

template <class T>
class AtomicSharedPtr {
public:
    AtomicSharedPtr() = default;
    AtomicSharedPtr(const AtomicSharedPtr&) = delete;
    AtomicSharedPtr& operator=(const AtomicSharedPtr&) = delete;

    std::shared_ptr<T> load() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    void store(std::shared_ptr<T> p) { exchange(std::move(p)); }
    // The old value is handed back and, when dropped, ends outside the lock:
    // its destructor may take locks of its own.
    std::shared_ptr<T> exchange(std::shared_ptr<T> p) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(value_, std::move(p));
    }
    // Replaces the value with `desired` when it is still `expected`; otherwise
    // `expected` becomes the current value.
    bool compare_exchange_strong(std::shared_ptr<T>& expected, std::shared_ptr<T> desired) {
        std::shared_ptr<T> old;
        std::lock_guard<std::mutex> lock(mutex_);
        if (value_ != expected) {
            expected = value_;
            return false;
        }
        old = std::exchange(value_, std::move(desired));
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_;
};
