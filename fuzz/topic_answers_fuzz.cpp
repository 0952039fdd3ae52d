// A read of the matchmaking topic: the announcements the board returns, one
// JSON line each, sorted into the hosts worth trying.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "online/matchmaking_topic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto hosts = parse_announced_hosts(body);
    for (const AnnouncedHost& h : hosts) {
        // What the searcher goes on to connect to and show.
        if (!plausible_host_code(h.code) || h.name.empty() || h.name.size() > MAX_ANNOUNCED_NAME_BYTES) {
            __builtin_trap();
        }
    }
    (void)distinct_hosts(hosts);
    return 0;
}
