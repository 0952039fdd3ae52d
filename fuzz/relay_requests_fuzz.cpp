// What a stranger sends inkclash-relay before and around the game's frames:
// the first frame's request ({"relay":"open"} / join with a room code), a
// browser's upgrade request, and its WebSocket frames in pieces of any size.
// The first byte picks the reader; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "relay_protocol.h"
#include "relay_websocket.h"
#include "ws_reader.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void first_frame(std::string_view body) {
    std::string error;
    const auto hello = parse_relay_hello(body, error);
    // A request is taken with no reason given, or refused with one; a join
    // names only a well-formed room.
    check(hello.has_value() == error.empty());
    if (hello && hello->kind == RelayHello::Kind::join) check(valid_room_code(hello->room));
    const std::string frame = relay_frame(body);
    check(frame.size() == body.size() + RELAY_PREFIX_BYTES);
    check(frame_body_length(frame.data()) == body.size());
}

void upgrade(std::string_view bytes) {
    const std::size_t end = ws_request_end(bytes);
    check(end <= bytes.size());
    const WsUpgrade answer = answer_ws_upgrade(end ? bytes.substr(0, end) : bytes);
    check(!answer.response.empty());
    check(answer.accepted == answer.error.empty());
}

// The frames fed in pieces whose sizes the input's own bytes choose.
void frames(std::string_view bytes) {
    constexpr std::size_t LIMIT = 4096;
    WsReader reader(LIMIT);
    std::string data, replies;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t piece = 1 + static_cast<unsigned char>(bytes[at]) % 97;
        const std::size_t n = std::min(piece, bytes.size() - at);
        const bool was_ended = reader.ended();
        const std::size_t data_before = data.size(), replies_before = replies.size();
        reader.feed(bytes.data() + at, n, data, replies);
        // After the end nothing more is taken or answered.
        if (was_ended) check(data.size() == data_before && replies.size() == replies_before);
        at += n;
    }
    // A refusal always says why; the payload passed on is never more than was fed.
    if (reader.failure_code() != 0) check(!reader.failure().empty());
    check(data.size() <= bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: first_frame(rest); break;
        case 1: upgrade(rest); break;
        default: frames(rest); break;
    }
    return 0;
}
