// The relay's WebSocket frame reader on bytes cut at every possible place:
// what a socket hands over in pieces must come out the same as in one go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay_websocket.h"
#include "ws_reader.h"

namespace {

// A client's frame, masked with a fixed key.
std::string client_frame(unsigned opcode, const std::string& payload, bool fin = true) {
    std::string f;
    // FIN sits in the top bit and the opcode in the low four: a last binary frame starts with
    // 0x82, one with more fragments to come with 0x02.
    f.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    const std::size_t n = payload.size();
    // The second byte carries 0x80, the mask bit, and picks one of three length forms, the longer
    // ones big-endian: 300 bytes go out as 126 then 01 2C, 70000 as 127 then 00 00 00 00 00 01 11
    // 70.
    if (n < 126) {
        f.push_back(static_cast<char>(0x80 | n));
    } else if (n <= 0xFFFF) {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xFF));
    } else {
        f.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<char>((std::uint64_t{n} >> shift) & 0xFF));
    }
    const unsigned char mask[4] = {0x37, 0xfa, 0x21, 0x3d};
    f.append(reinterpret_cast<const char*>(mask), 4);
    // XOR with the key byte at i modulo 4, so the same step gives the payload back; a reader must
    // keep its place in the key when a payload is cut between pieces.
    for (std::size_t i = 0; i < n; ++i) f.push_back(static_cast<char>(payload[i] ^ mask[i & 3]));
    return f;
}

TEST(WsReader, BytesInAnyPiecesGiveTheSameStreamPongsAndClose) {
    std::string medium(300, 'm'), large(70000, 'L');
    // The pattern runs through all 256 byte values, so bytes lost, swapped or unmasked out of step
    // show up.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
    // The fragmented message has a Ping and a Pong between its parts, which must not end it. The
    // Close carries 03 E8, that is 1000, and the frame behind it must add no data.
    const std::string wire = client_frame(WS_OP_BINARY, "one") + client_frame(WS_OP_BINARY, "", false) +
                             client_frame(WS_OP_PING, "hi") + client_frame(WS_OP_CONTINUATION, medium, false) +
                             client_frame(WS_OP_PONG, "") + client_frame(WS_OP_CONTINUATION, "end") +
                             client_frame(WS_OP_BINARY, large) + client_frame(WS_OP_CLOSE, std::string("\x03\xe8", 2)) +
                             client_frame(WS_OP_BINARY, "after the close");
    std::string pong;
    append_ws_frame(pong, WS_OP_PONG, "hi");
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{13},
                              std::size_t{4096}, wire.size()}) {
        SCOPED_TRACE(piece);
        WsReader reader(100000);
        std::string data, replies;
        for (std::size_t at = 0; at < wire.size(); at += piece) {
            reader.feed(wire.data() + at, std::min(piece, wire.size() - at), data, replies);
        }
        EXPECT_TRUE(data == "one" + medium + "end" + large);
        // Just the Ping is answered: neither the Pong nor the Close adds anything to the replies.
        EXPECT_EQ(replies, pong);
        EXPECT_TRUE(reader.peer_closed());
        EXPECT_EQ(reader.peer_close_code(), 1000);
        EXPECT_EQ(reader.failure_code(), 0);
    }
}

TEST(WsReader, TheSizeBoundHoldsAcrossFragmentsAndIsRefusedOnTheHeader) {
    struct Case {
        std::vector<std::string> frames;
        std::uint16_t code;
        std::size_t data_bytes;  // what came out before the refusal
    };
    // In the third case 60 bytes fit and are handed out; then the continuation's header announces
    // 41 more, 101 in all, and none of those come out.
    const Case cases[] = {
        {{client_frame(WS_OP_BINARY, std::string(100, 'a'))}, 0, 100},  // exactly the bound
        {{client_frame(WS_OP_BINARY, std::string(101, 'a'))}, WS_CLOSE_TOO_BIG, 0},
        {{client_frame(WS_OP_BINARY, std::string(60, 'a'), false),
          client_frame(WS_OP_CONTINUATION, std::string(41, 'b'))},
         WS_CLOSE_TOO_BIG, 60},
        // Each message counts on its own.
        {{client_frame(WS_OP_BINARY, std::string(100, 'a')), client_frame(WS_OP_BINARY, std::string(100, 'b'))},
         0,
         200},
    };
    for (const Case& c : cases) {
        WsReader reader(100);
        std::string data, replies;
        for (const std::string& f : c.frames) reader.feed(f.data(), f.size(), data, replies);
        EXPECT_EQ(reader.failure_code(), c.code);
        EXPECT_EQ(data.size(), c.data_bytes);
    }
    // A header announcing 2^63 bytes or more is refused at once.
    WsReader reader(100);
    std::string data, replies;
    // The explicit length 10 keeps the NUL bytes of the literal. 0xff is the mask bit with 127,
    // and the eight length bytes start with 0x80; RFC 6455 wants that top bit clear, hence a
    // protocol error and not "too big".
    const std::string huge = std::string("\x82\xff\x80\0\0\0\0\0\0\0", 10) + "mask";
    reader.feed(huge.data(), huge.size(), data, replies);
    EXPECT_EQ(reader.failure_code(), WS_CLOSE_PROTOCOL_ERROR);
}

}  // namespace
