// A token bucket: holds up to a capacity, refills at a steady rate while
// below it, and lets an amount through only when that much is in it. Time is
// in seconds on whatever clock the owner keeps.
#pragma once

#include <algorithm>

struct TokenBucket {
    double tokens = 0;  // as counted at `at`
    double at = 0;

    static TokenBucket full(double capacity, double now) { return {capacity, now}; }

    // What the bucket holds at `now`; a clock that went back refills nothing.
    double level(double capacity, double refill_per_second, double now) const {
        return std::min(capacity, tokens + std::max(0.0, now - at) * refill_per_second);
    }

    // Takes `amount` when the bucket holds it; otherwise changes nothing.
    bool take(double amount, double capacity, double refill_per_second, double now) {
        double have = level(capacity, refill_per_second, now);
        if (amount > have) return false;
        tokens = have - amount;
        at = now;
        return true;
    }
};
