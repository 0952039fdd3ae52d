// The relay's clock: seconds on the steady clock, for deadlines and rates.
#pragma once

#include <chrono>

inline double relay_clock_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
