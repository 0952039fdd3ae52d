#include "address_limiter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Quiet addresses are looked for after this many calls, and only when the
// tables have grown this large, so the sweep costs little per request.
constexpr size_t kCleanupEvery = 1024;
constexpr size_t kCleanupAbove = 4096;

}  // namespace

AddressLimiter::AddressLimiter(double burst, double refill_per_second)
    : full_burst_(burst), full_refill_(refill_per_second), burst_(burst), refill_(refill_per_second) {}

void AddressLimiter::set_share(int processes) {
    const double n = std::max(1, processes);
    std::lock_guard<std::mutex> lock(mutex_);
    // A bucket holding more than the new size is cut down when next read.
    // Each keeps room for one request at least, or none would ever pass.
    burst_ = std::max(std::min(1.0, full_burst_), full_burst_ / n);
    refill_ = full_refill_ / n;
}

double AddressLimiter::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch_).count();
}

bool AddressLimiter::allow_request(const std::string& address) { return allow_request_at(address, now()); }

int AddressLimiter::seconds_until_request(const std::string& address) {
    return seconds_until_request_at(address, now());
}

bool AddressLimiter::allow_request_at(const std::string& address, double t) {
    std::lock_guard<std::mutex> lock(mutex_);
    forget_quiet(t);
    auto [it, fresh] = requests_.try_emplace(address, TokenBucket::full(burst_, t));
    (void)fresh;
    return it->second.take(1.0, burst_, refill_, t);
}

int AddressLimiter::seconds_until_request_at(const std::string& address, double t) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = requests_.find(address);
    if (it == requests_.end() || refill_ <= 0) return 1;
    double missing = 1.0 - it->second.level(burst_, refill_, t);
    if (missing <= 0) return 1;
    return std::max(1, static_cast<int>(std::ceil(missing / refill_)));
}

void AddressLimiter::forget_quiet(double t) {
    if (++calls_since_cleanup_ < kCleanupEvery) return;
    calls_since_cleanup_ = 0;
    if (requests_.size() > kCleanupAbove) {
        // A bucket back at full is the same as no bucket.
        std::erase_if(requests_, [&](const auto& kv) { return kv.second.level(burst_, refill_, t) >= burst_; });
    }
}

std::string address_key(const std::string& ip) {
    in6_addr v6{};
    if (ip.find(':') == std::string::npos || inet_pton(AF_INET6, ip.c_str(), &v6) != 1) return ip;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(v6.s6_addr, mapped, sizeof mapped) == 0) {
        char v4[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, v6.s6_addr + 12, v4, sizeof v4)) return v4;
    }
    std::memset(v6.s6_addr + 8, 0, 8);
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, &v6, text, sizeof text)) return ip;
    return std::string(text) + "/64";
}
