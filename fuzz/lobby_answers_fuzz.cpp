// The lobby server's answer bodies as each of the game's actions reads them:
// the leaderboard, a balance, an award, a stored copy, the cloud copy and a
// purchase (with the status the first byte gives).
#include <cstddef>
#include <cstdint>
#include <string>

#include "online/lobby_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HttpResponse resp;
    resp.received = true;
    resp.status = 200;
    resp.body.assign(reinterpret_cast<const char*>(data), size);
    (void)lobby_answer::leaderboard(resp);
    (void)lobby_answer::balance(resp);
    (void)lobby_answer::added_dust(resp);
    (void)lobby_answer::stored(resp);
    (void)lobby_answer::cloud_copy(resp);
    const lobby_answer::Purchase sold = lobby_answer::purchase(resp);
    if (sold.error.size() > 120) __builtin_trap();  // shown on screen: always short
    // The same body under an error status: refused, with a reason to show.
    resp.status = size > 0 ? 400 + data[0] % 200 : 500;
    const lobby_answer::Purchase refused = lobby_answer::purchase(resp);
    if (refused.outcome != lobby_answer::Purchase::Outcome::refused || refused.error.empty()) __builtin_trap();
    if (refused.error.size() > 120) __builtin_trap();
    return 0;
}
