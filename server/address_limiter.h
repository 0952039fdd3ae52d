// How many requests each client address may still send to this process: a
// token bucket per address. Safe to use from many threads; forgets addresses
// that have been quiet long enough to be back at a full bucket. When several
// lobby processes share one database, each one keeps an equal share of the
// allowance, so an address never gets more than the whole allowance from all
// of them together. (The new serials an address brings are counted in the
// store instead.)
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "token_bucket.h"

class AddressLimiter {
public:
    AddressLimiter(double burst, double refill_per_second);

    // Takes one request from the address's bucket; false when it is empty.
    bool allow_request(const std::string& address);
    // Seconds until the address's bucket holds a request again (at least 1).
    int seconds_until_request(const std::string& address);
    // The same on a clock the caller keeps (seconds, only ever forward), so
    // the refill can be followed without waiting. One limiter uses one clock.
    bool allow_request_at(const std::string& address, double now);
    int seconds_until_request_at(const std::string& address, double now);
    // This process keeps 1/`processes` of the allowance from now on.
    void set_share(int processes);

private:
    double now() const;
    void forget_quiet(double now);

    const double full_burst_;
    const double full_refill_;
    double burst_;
    double refill_;
    const std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::unordered_map<std::string, TokenBucket> requests_;
    size_t calls_since_cleanup_ = 0;
};

// The key the limits count by: an IPv4 address as it is (also when it comes
// as ::ffff:a.b.c.d), an IPv6 address by its /64 network, since one
// connection usually owns a whole /64.
std::string address_key(const std::string& ip);
