// The relay's WebSocket side against the real inkclash-relay on loopback: the
// upgrade handshake, a browser player and a desktop player in one room (on
// one relay, and across two relays on a real nats-server), the rules of the
// protocol and the relay's limits, and TLS.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "net/framing.h"
#include "relay_protocol.h"
#include "relay_test_support.h"
#include "ws_player.h"

namespace {

using nlohmann::json;
using relay_test::NatsServer;
using relay_test::open_room;
using relay_test::Player;
using relay_test::RelayProcess;
using relay_test::WsPlayer;
using relay_test::ws_browser_request;

// WebSocket opcodes as RFC 6455 numbers them. Those with bit 0x8 set are control frames: they may
// come between the fragments of a message, but may not be fragmented themselves or carry more than
// 125 bytes. Several broken-rule cases below rest on this.
constexpr unsigned kText = 0x1, kBinary = 0x2, kContinuation = 0x0, kClose = 0x8, kPing = 0x9, kPong = 0xA;


// A browser player that has upgraded and opened a room; its code, "" when refused.
std::string ws_open_room(WsPlayer& host) {
    // The open request goes out only after a 101 answer. A time-out, a closed link or any reply
    // other than "room" gives "", so callers check the code's length before they use it.
    if (!host.upgrade() || !host.send({{"relay", "open"}})) return "";
    const auto answer = host.receive();
    if (!answer || answer->value("relay", "") != "room") return "";
    return answer->value("room", "");
}

// A browser guest joins `code`; true once both sides heard of it.
bool ws_join(WsPlayer& guest, Player& host, const std::string& code) {
    // The && chain keeps the protocol's order and stops at the first failure; a read that times
    // out compares unequal and gives false. `host` must have opened `code` already. Taking the
    // host's guest_joined here matters: tests that next read the host's raw bytes would otherwise
    // find this notice in front of the game frames.
    return guest.upgrade() && guest.send({{"relay", "join"}, {"room", code}}) &&
           guest.receive() == json({{"relay", "joined"}}) && host.receive() == json({{"relay", "guest_joined"}});
}

// The status code at the start of a Close payload, high byte first: 1000 is 0x03E8 and becomes the
// bytes 03 E8. Text for the reason may be appended after it.
std::string close_payload(std::uint16_t code) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// Each case sends one request on a connection of its own. An accepted one must then work as a
// relay connection, and a refused one must be closed after its answer.
TEST(RelayWebSocket, UpgradeRequestsAreTakenOrRefusedByTheRules) {
    // Port 0 lets the system choose a free port; the relay prints the one it got and ws_port()
    // holds it.
    RelayProcess relay({"--ws-port", "0"});
    ASSERT_TRUE(relay.started());
    ASSERT_GT(relay.ws_port(), 0);
    EXPECT_EQ(relay.address(), "tcp://127.0.0.1:" + std::to_string(relay.port()) + " ws://127.0.0.1:" +
                                   std::to_string(relay.ws_port()) + "/relay");
    const std::string browser = ws_browser_request();
    // Drops the first occurrence of `line`. The text must be in the browser's request: when find()
    // misses, erase() throws std::out_of_range, so a case cannot quietly send the request
    // unchanged after ws_browser_request() was edited.
    auto without = [&](const std::string& line) {
        std::string r = browser;
        r.erase(r.find(line), line.size());
        return r;
    };
    // Swaps the first occurrence only, so replacing HTTP/1.1 changes the request line. As above, a
    // text that is not found throws.
    auto replaced = [&](const std::string& line, const std::string& by) {
        std::string r = browser;
        r.replace(r.find(line), line.size(), by);
        return r;
    };
    const std::string ok = "HTTP/1.1 101 Switching Protocols", bad = "HTTP/1.1 400 Bad Request",
                      upgrade = "HTTP/1.1 426 Upgrade Required";
    // One request and what must come back for it. `what` names the case in a failure.
    struct Case {
        const char* what;
        std::string request;
        std::string status;  // the answer's status line
        std::string header;  // a header line the answer must hold ("" for none)
    };
    // The Accept value in the first row is the answer RFC 6455 gives for the sample key that
    // ws_browser_request() sends, so it can be written out here. The row with relay frames ends in
    // a blank line so that the relay sees a complete head to refuse. The rows with version 8 and
    // no version expect the supported version in the answer, so that a client could try again with
    // it.
    const Case cases[] = {
        {"a browser", browser, ok, "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
        {"emscripten's subprotocol", ws_browser_request("/relay", "Sec-WebSocket-Protocol: chat, binary\r\n"),
         ok, "Sec-WebSocket-Protocol: binary"},
        {"other spellings",
         replaced("Connection: Upgrade\r\nUpgrade: websocket", "connection: keep-alive, Upgrade\r\nUPGRADE: WebSocket"),
         ok, "Upgrade: websocket"},
        {"a query", replaced("GET /relay ", "GET /relay?v=1 "), ok, "Connection: Upgrade"},
        {"POST", replaced("GET ", "POST "), "HTTP/1.1 405 Method Not Allowed", "Allow: GET"},
        {"another path", ws_browser_request("/"), "HTTP/1.1 404 Not Found", ""},
        {"a longer path", ws_browser_request("/relay/x"), "HTTP/1.1 404 Not Found", ""},
        {"a plain GET", "GET /relay HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", upgrade,
         "Upgrade: websocket"},
        {"another upgrade", replaced("Upgrade: websocket", "Upgrade: h2c"), upgrade, ""},
        {"no Connection: Upgrade", replaced("Connection: Upgrade", "Connection: keep-alive"), bad, ""},
        {"version 8", replaced("Version: 13", "Version: 8"), upgrade, "Sec-WebSocket-Version: 13"},
        {"no version", without("Sec-WebSocket-Version: 13\r\n"), upgrade,
         "Sec-WebSocket-Version: 13"},
        {"no key", without("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"), bad, ""},
        {"a short key", replaced("dGhlIHNhbXBsZSBub25jZQ==", "c2hvcnQ="), bad, ""},
        {"a key not in base64", replaced("dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25j!Q=="), bad, ""},
        {"two keys", ws_browser_request("/relay", "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\n"),
         bad, ""},
        {"no Host", without("Host: 127.0.0.1\r\n"), bad, ""},
        {"HTTP/1.0", replaced("HTTP/1.1", "HTTP/1.0"), bad, ""},
        {"a folded header", ws_browser_request("/relay", "X-Long: a\r\n b\r\n"), bad, ""},
        {"a body", ws_browser_request("/relay", "Content-Length: 5\r\n"), bad, ""},
        {"relay frames, not HTTP", encode_frame({{"relay", "open"}}) + "\r\n\r\n", bad, ""},
        {"a huge head", ws_browser_request("/relay", "X-Pad: " + std::string(9000, 'p') + "\r\n"),
         "HTTP/1.1 431 Request Header Fields Too Large", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new connection for each case, as a refusal ends the old one and an accepted upgrade
        // turns it into a WebSocket.
        WsPlayer p(relay.ws_port());
        ASSERT_TRUE(p.connected());
        const std::string head = p.handshake(c.request);
        // Only the status line is compared; the whole head is printed on a failure.
        EXPECT_EQ(head.substr(0, head.find("\r\n")), c.status) << head;
        if (!c.header.empty()) {
            // The line breaks on both sides make this match a whole header line and not a part of
            // one. The last header matches too, because handshake() keeps the blank line that ends
            // the head.
            EXPECT_NE(head.find("\r\n" + c.header + "\r\n"), std::string::npos) << head;
        }
        if (c.status.find(" 101 ") != std::string::npos) {
            // Nothing asked for that the relay does not speak.
            if (c.header.find("Protocol") == std::string::npos) {
                // Skipped for the subprotocol row, the one that offers protocols and expects one
                // of them back.
                EXPECT_EQ(head.find("Sec-WebSocket-Protocol"), std::string::npos);
            }
            // The requests offer no extension, and a server may not choose one that was not
            // offered. WsPlayer does not undo compression, so an extension accepted here would
            // also break its reading.
            EXPECT_EQ(head.find("Sec-WebSocket-Extensions"), std::string::npos);
            // And the connection is a relay connection from then on.
            ASSERT_TRUE(p.send({{"relay", "open"}}));
            // Shows that the bytes after the head are already WebSocket frames, for every accepted
            // spelling of the request.
            const auto opened = p.receive();
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened->value("relay", ""), "room");
        } else {
            EXPECT_TRUE(p.closed_within(5));
        }
    }
    // Comes from the rows with other paths. The log is written by another process, so the test
    // waits for the text instead of looking once.
    EXPECT_TRUE(relay.wait_for_log("websocket upgrade refused for 127.0.0.1 (websocket): no such path"));
    // The raw port is untouched by all this.
    Player desktop(relay.port());
    // open_room() gives "" when refused, so the length check covers that as well.
    EXPECT_EQ(open_room(desktop).size(), RELAY_CODE_LENGTH);
}

// Follows one room from joining to the host's leaving. The guest cuts its bytes into messages in
// several ways, and the host must get the same bytes as one unbroken stream; the other way round,
// each game frame must come in a message of its own.
TEST(RelayWebSocket, ABrowserGuestAndADesktopHostPassFramesBothWays) {
    RelayProcess relay({"--ws-port", "0"});
    ASSERT_TRUE(relay.started());
    Player host(relay.port());
    WsPlayer guest(relay.ws_port());
    const std::string code = open_room(host);
    ASSERT_TRUE(ws_join(guest, host, code));

    // Guest to host, byte for byte: one frame a message, two frames in one
    // message, one frame over two messages, and one message in three
    // fragments with a ping between them (answered at once).
    const std::string join = encode_frame({{"type", "party_join"}, {"name", "Gr\xc3\xa9ta"}});
    const std::string sprites = encode_frame({{"type", "sprites"}, {"sprites", json::object()}});
    const std::string ready = encode_frame({{"type", "ready"}});
    const std::string input = encode_frame({{"type", "input"}, {"keys", json::array({"left", "jump"})}});
    ASSERT_TRUE(guest.send_frame(kBinary, join));
    ASSERT_TRUE(guest.send_frame(kBinary, sprites + ready));
    // The cut after 3 bytes falls inside the 4-byte length prefix, so the relay has to carry an
    // incomplete prefix over from one message to the next.
    ASSERT_TRUE(guest.send_frame(kBinary, input.substr(0, 3)));
    ASSERT_TRUE(guest.send_frame(kBinary, input.substr(3)));
    // The first fragment holds the prefix and one byte of the body, the second bytes 5 to 11, the
    // third the rest. Only the last has the FIN bit, and the ping between them must not end or
    // spoil the message.
    ASSERT_TRUE(guest.send_frame(kBinary, join.substr(0, 5), false));
    ASSERT_TRUE(guest.send_frame(kPing, "are you there"));
    ASSERT_TRUE(guest.send_frame(kContinuation, join.substr(5, 7), false));
    ASSERT_TRUE(guest.send_frame(kContinuation, join.substr(12), true));
    // In sending order; `join` is there twice, whole at the front and from the three fragments at
    // the end.
    const std::string sent = join + sprites + ready + input + join;
    // Raw bytes are compared, since parsed JSON would hide a change in spacing or in the order of
    // keys.
    EXPECT_EQ(relay_test::read_exactly(host.socket(), sent.size()), sent);
    // Read with next_frame() because receive() drops pongs. It has to come before the guest's
    // first receive(), which would otherwise swallow this one.
    const auto pong = guest.next_frame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, kPong);
    EXPECT_EQ(pong->payload, "are you there");
    // A server must not mask its frames; only clients do.
    EXPECT_FALSE(pong->masked);

    // Host to guest, the largest frame the peers take included: every frame
    // arrives whole, each in a message of its own.
    const std::string big = relay_test::frame_of_body_size(MAX_MESSAGE_BYTES);
    // The host writes on its own thread while this one reads. A frame this large may not fit into
    // the socket buffers, and a single thread could then block in the send with nobody reading at
    // the other end.
    std::thread writer([&] {
        host.send({{"type", "start"}, {"pvp", true}});
        host.send_bytes(big + encode_frame({{"type", "state"}, {"n", 1}}));
    });
    EXPECT_EQ(guest.receive(), json({{"type", "start"}, {"pvp", true}}));
    // More time than the usual wait, as this is the largest frame.
    const auto large = guest.receive(20);
    ASSERT_TRUE(large);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole frame. The substr()
    // skips the length prefix, which is not JSON.
    EXPECT_TRUE(*large == json::parse(big.substr(RELAY_PREFIX_BYTES)));
    EXPECT_EQ(guest.receive(), json({{"type", "state"}, {"n", 1}}));
    writer.join();
    // messages() counts data frames and single_frame_messages() those that held exactly one whole
    // game frame. They are equal only when the relay neither fragmented a message nor put two game
    // frames into one.
    EXPECT_EQ(guest.messages(), guest.single_frame_messages());

    // The host leaves after a last message: it still arrives, then the
    // browser hears a normal Close saying why.
    ASSERT_TRUE(host.send({{"type", "disconnect"}}));
    // The shutdown follows directly after the send, so the relay can meet the end of the
    // connection while the last frame is still on its way to the guest.
    host.socket().shutdown();
    EXPECT_EQ(guest.receive(), json({{"type", "disconnect"}}));
    // Must come after the receive() above: wait_close() throws away the frames it passes, and the
    // disconnect message would be lost.
    EXPECT_EQ(guest.wait_close(), 1000);
    EXPECT_EQ(guest.close_reason(), "host left");
    EXPECT_TRUE(guest.closed_within(5));
    ASSERT_TRUE(relay.wait_for_log("room " + code + " closed: host left"));
    // The closing line has been seen by now, and the join was logged before it, so a single look
    // at the log is enough.
    EXPECT_NE(relay.log().find("room " + code + " joined by 127.0.0.1 (websocket)"), std::string::npos) << relay.log();
    // "Gr" starts the player name that was sent twice above. The check needs every other log line
    // to be free of these two letters.
    EXPECT_EQ(relay.log().find("Gr"), std::string::npos) << "never a frame's contents";
    // Status 0 means that the relay ended in order after SIGTERM; -1 would be a relay that did not
    // stop in time.
    EXPECT_EQ(relay.stop(), 0);
}

TEST(RelayWebSocket, ABrowserHostAndADesktopGuestPlayUntilTheBrowserCloses) {
    RelayProcess relay({"--ws-port", "0"});
    ASSERT_TRUE(relay.started());
    {
        // A browser host still waiting for its guest is heard: a ping is
        // answered and its Close ends the room at once.
        WsPlayer waiting(relay.ws_port());
        // No guest joins this room, so the relay has to be reading from the host although there is
        // nobody to pass frames to.
        const std::string code = ws_open_room(waiting);
        ASSERT_EQ(code.size(), RELAY_CODE_LENGTH);
        ASSERT_TRUE(waiting.send_frame(kPing, "still there?"));
        // next_frame() shows the pong itself, which receive() would skip.
        const auto pong = waiting.next_frame();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->opcode, kPong);
        EXPECT_EQ(pong->payload, "still there?");
        ASSERT_TRUE(waiting.send_frame(kClose, close_payload(1000)));
        EXPECT_EQ(waiting.wait_close(), 1000);
        // The room ends through the Close alone: `waiting` still holds its TCP connection open
        // until the end of this block.
        EXPECT_TRUE(relay.wait_for_log("room " + code + " closed: host left"));
    }
    // A second room on the same relay, after the first one has ended.
    WsPlayer host(relay.ws_port());
    Player guest(relay.port());
    const std::string code = ws_open_room(host);
    ASSERT_EQ(code.size(), RELAY_CODE_LENGTH);
    // What the host sends before its guest comes waits for the guest.
    ASSERT_TRUE(host.send({{"type", "party_hello"}}));
    // The join comes after the host's party_hello, which the relay must have kept until now.
    ASSERT_TRUE(guest.send({{"relay", "join"}, {"room", code}}));
    // The relay's own answer comes before the kept frame: a guest expects "joined" first and would
    // take a game frame in its place for a failed join.
    EXPECT_EQ(guest.receive(), json({{"relay", "joined"}}));
    EXPECT_EQ(host.receive(), json({{"relay", "guest_joined"}}));
    EXPECT_EQ(guest.receive(), json({{"type", "party_hello"}}));

    ASSERT_TRUE(guest.send({{"type", "party_join"}, {"name", "Desk"}}));
    EXPECT_EQ(host.receive(), json({{"type", "party_join"}, {"name", "Desk"}}));
    ASSERT_TRUE(host.send({{"type", "party_state"}, {"round", 2}}));
    EXPECT_EQ(guest.receive(), json({{"type", "party_state"}, {"round", 2}}));

    // The browser closes: its Close is answered with the same code and the
    // desktop guest's connection ends as a lost direct connection would.
    ASSERT_TRUE(host.send_frame(kClose, close_payload(1001) + "tab closed"));
    // 1001 differs from the 1000 the relay sends when a player leaves, so this shows that the
    // browser's own code is echoed.
    EXPECT_EQ(host.wait_close(), 1001);
    EXPECT_TRUE(host.closed_within(5));
    // A raw TCP connection has no Close frame, so the desktop player learns nothing but the end of
    // the stream.
    EXPECT_TRUE(guest.closed_within(5));
    // The room's closing reason is the same whatever close code the browser gave.
    EXPECT_TRUE(relay.wait_for_log("room " + code + " closed: host left"));
}

TEST(RelayWebSocket, BrokenRulesEndTheRoomWithTheirCloseCode) {
    // A small frame limit keeps the oversized cases small.
    RelayProcess relay({"--ws-port", "0", "--frame-bytes", "1000", "--hello-burst", "100"});
    ASSERT_TRUE(relay.started());
    // A body of 1000 bytes makes 1004 bytes with the length prefix. This is the largest message
    // that passes here, and the oversized cases are built from it.
    const std::string largest = relay_test::frame_of_body_size(1000);
    // `reason` is checked twice: as the text of the Close that the guest gets and inside the
    // room's closing line in the log.
    struct Case {
        const char* what;
        std::function<bool(WsPlayer&)> send;
        std::uint16_t code;
        std::string reason;  // in the room's closing line, "... from guest"
    };
    // Each case breaks one rule. 1002 stands for a protocol error, 1003 for a kind of data that is
    // not taken, 1008 for a broken policy and 1009 for too much data. The small message over the
    // game limit has 6 bytes, but its prefix 00 00 03 E9 announces 1001, so the relay must refuse
    // it by the prefix without waiting for a body. The ping of 126 bytes is one over the limit for
    // control frames, and 1005 is a code that may not be sent in a Close.
    const Case cases[] = {
        {"an unmasked frame",
         [](WsPlayer& p) { return p.send_frame(kBinary, encode_frame({{"type", "input"}}), true, false); }, 1002,
         "frames must be masked"},
        {"a text message", [](WsPlayer& p) { return p.send_frame(kText, R"({"type":"input"})"); }, 1003,
         "text messages are not taken"},
        {"a message one byte over the frame limit", [&](WsPlayer& p) { return p.send_frame(kBinary, largest + "x"); },
         1009, "message too large"},
        {"fragments adding up over it",
         [&](WsPlayer& p) {
             // 600 bytes and then 408: each fragment is under the 1004 that a message may have,
             // but together they are 1008. The relay therefore has to check the sum and not just
             // each fragment.
             return p.send_frame(kBinary, largest.substr(0, 600), false) &&
                    p.send_frame(kContinuation, largest.substr(600) + "xxxx", true);
         },
         1009, "message too large"},
        {"a game frame over the limit in a small message",
         [](WsPlayer& p) { return p.send_frame(kBinary, std::string("\0\0\x03\xe9", 4) + "{}"); }, 1009,
         "frame too large"},
        {"an empty game frame", [](WsPlayer& p) { return p.send_frame(kBinary, std::string(4, '\0')); }, 1008,
         "empty frame"},
        {"a reserved bit",
         [](WsPlayer& p) { return p.send_frame(kBinary, encode_frame({{"type", "input"}}), true, true, 4); }, 1002,
         "reserved bits set"},
        {"an unknown opcode", [](WsPlayer& p) { return p.send_frame(0x3, "??"); }, 1002, "unknown opcode"},
        {"a long ping", [](WsPlayer& p) { return p.send_frame(kPing, std::string(126, 'p')); }, 1002,
         "bad control frame"},
        {"a fragmented ping", [](WsPlayer& p) { return p.send_frame(kPing, "p", false); }, 1002, "bad control frame"},
        {"a continuation out of nowhere", [](WsPlayer& p) { return p.send_frame(kContinuation, "abcd"); }, 1002,
         "continuation without a message"},
        {"a message inside a message",
         [](WsPlayer& p) { return p.send_frame(kBinary, "ab", false) && p.send_frame(kBinary, "cd"); }, 1002,
         "message inside a message"},
        {"a close code no one may send", [](WsPlayer& p) { return p.send_frame(kClose, close_payload(1005)); }, 1002,
         "bad close code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A room for each case, because the broken rule ends it for both players.
        Player host(relay.port());
        WsPlayer guest(relay.ws_port());
        const std::string code = open_room(host);
        ASSERT_TRUE(ws_join(guest, host, code));
        // A frame of exactly the limit passes; then the broken one ends it all.
        ASSERT_TRUE(guest.send_frame(kBinary, largest));
        // Waiting for the full frame at the host shows that the limit itself is allowed and that
        // the room worked until the broken frame was sent.
        EXPECT_EQ(relay_test::read_exactly(host.socket(), largest.size()), largest);
        ASSERT_TRUE(c.send(guest));
        // Has to run before close_reason() is read, as the reason is stored when the Close frame
        // is read.
        EXPECT_EQ(guest.wait_close(), c.code);
        EXPECT_EQ(guest.close_reason(), c.reason);
        EXPECT_TRUE(guest.closed_within(5));
        // The host did nothing wrong but loses its connection too, since a room does not outlive
        // either player.
        EXPECT_TRUE(host.closed_within(5));
        EXPECT_TRUE(relay.wait_for_log("room " + code + " closed: " + c.reason + " from guest")) << relay.log();
    }
    EXPECT_EQ(relay.stop(), 0);
}

// Covers the time before a player is in a room: wrong first messages, and connections that never
// finish their greeting.
TEST(RelayWebSocket, FirstMessagesAreRefusedWithAReasonAndACloseCode) {
    RelayProcess relay({"--ws-port", "0"});
    ASSERT_TRUE(relay.started());
    // When `error` is set, the same text is expected twice, in the error frame and as the reason
    // of the Close.
    struct Case {
        const char* what;
        std::function<bool(WsPlayer&)> send;
        std::string error;  // the relay's error frame first ("" when none)
        std::uint16_t code;
    };
    // No case here opens a room, so any code is unknown to this relay. The first two are valid
    // WebSocket messages with a wrong request and get an error frame; the last two break the rules
    // for messages and get only a Close.
    const Case cases[] = {
        {"an unknown room", [](WsPlayer& p) { return p.send({{"relay", "join"}, {"room", "ZZZZZZ"}}); },
         "no such room", 1008},
        {"a bad request", [](WsPlayer& p) { return p.send({{"type", "party_join"}}); }, "bad request", 1008},
        {"a text request", [](WsPlayer& p) { return p.send_frame(kText, R"({"relay":"open"})"); }, "", 1003},
        {"an unmasked request",
         [](WsPlayer& p) { return p.send_frame(kBinary, encode_frame({{"relay", "open"}}), true, false); }, "", 1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WsPlayer p(relay.ws_port());
        ASSERT_TRUE(p.upgrade());
        ASSERT_TRUE(c.send(p));
        if (!c.error.empty()) {
            // Read before wait_close(), which would drop the error frame on its way to the Close.
            EXPECT_EQ(p.receive(), json({{"relay", "error"}, {"error", c.error}}));
            EXPECT_EQ(p.wait_close(), c.code);
            EXPECT_EQ(p.close_reason(), c.error);
        } else {
            EXPECT_EQ(p.wait_close(), c.code);
        }
        EXPECT_TRUE(p.closed_within(5));
    }
    // A browser that says nothing after the upgrade is let go like any other.
    RelayProcess quick({"--ws-port", "0", "--hello-seconds", "1"});
    ASSERT_TRUE(quick.started());
    // Two ways to stall: `silent` upgrades and then sends no request, `half` never finishes its
    // HTTP head. The one-second limit must end both.
    WsPlayer silent(quick.ws_port()), half(quick.ws_port());
    ASSERT_TRUE(silent.upgrade());
    ASSERT_TRUE(half.send_raw("GET /relay HTTP/1.1\r\n"));
    // Five seconds leave room for a busy machine beyond the limit of one.
    EXPECT_TRUE(silent.closed_within(5));
    EXPECT_TRUE(half.closed_within(5));
}

TEST(RelayWebSocket, ASlowBrowserReaderIsDropped) {
    // The room's rate and burst and the write time are set far above what this test can reach, so
    // that the limit on queued bytes is the one that ends the room.
    RelayProcess relay({"--ws-port", "0", "--room-bytes-per-second", "1e9", "--room-burst-bytes", "1e9",
                        "--queued-bytes", "2000004", "--write-seconds", "600"});
    ASSERT_TRUE(relay.started());
    Player host(relay.port());
    WsPlayer guest(relay.ws_port());
    const std::string code = open_room(host);
    ASSERT_TRUE(ws_join(guest, host, code));
    // The browser reads nothing more; the host sends up to 60 MB.
    const std::string big = relay_test::frame_of_body_size(MAX_MESSAGE_BYTES);
    // Stops early once a send fails, which happens after the relay has dropped the host. Many
    // frames are needed because the socket buffers between relay and guest fill up before the
    // relay's own queue grows.
    for (int sent = 0; sent < 60 && host.send_bytes(big); ++sent) {
    }
    // Checked before anything is read from the guest: reading would drain the queue, and the guest
    // would no longer be slow.
    EXPECT_TRUE(relay.wait_for_log("room " + code + " closed: slow reader: guest")) << relay.log();
    EXPECT_TRUE(host.closed_within(5));
    // closed_within() first has to read what was left in the socket buffers before it meets the
    // end of the stream, so it gets more time than the host.
    EXPECT_TRUE(guest.closed_within(10));
    EXPECT_EQ(relay.stop(), 0);
}

TEST(RelayWebSocket, BrowsersConnectWithTls) {
    lobby_test::TempDir dir;
    ASSERT_TRUE(relay_test::make_test_certificate(dir));
    RelayProcess relay({"--ws-port", "0", "--cert", dir.file("cert.pem"), "--key", dir.file("key.pem")});
    ASSERT_TRUE(relay.started());
    EXPECT_EQ(relay.address(), "tls://127.0.0.1:" + std::to_string(relay.port()) + " wss://127.0.0.1:" +
                                   std::to_string(relay.ws_port()) + "/relay");

    // The second argument turns on TLS, and connected() then also means that the TLS handshake
    // succeeded.
    WsPlayer host(relay.ws_port(), true), guest(relay.ws_port(), true);
    ASSERT_TRUE(host.connected());
    ASSERT_TRUE(guest.connected());
    const std::string code = ws_open_room(host);
    ASSERT_EQ(code.size(), RELAY_CODE_LENGTH);
    // The join is written out because ws_join() takes a desktop host and here both players are
    // browsers.
    ASSERT_TRUE(guest.upgrade());
    ASSERT_TRUE(guest.send({{"relay", "join"}, {"room", code}}));
    EXPECT_EQ(guest.receive(), json({{"relay", "joined"}}));
    EXPECT_EQ(host.receive(), json({{"relay", "guest_joined"}}));
    const std::string big = relay_test::frame_of_body_size(MAX_MESSAGE_BYTES);
    // The largest frame in a single message, which travels as many TLS records and has to be put
    // together again by the relay and by the reader.
    ASSERT_TRUE(guest.send_frame(kBinary, big));
    const auto large = host.receive(20);
    ASSERT_TRUE(large);
    EXPECT_TRUE(*large == json::parse(big.substr(RELAY_PREFIX_BYTES)));
    ASSERT_TRUE(host.send({{"type", "state"}}));
    EXPECT_EQ(guest.receive(), json({{"type", "state"}}));

    // A relay stopping says so to the browsers still in a room.
    EXPECT_EQ(relay.stop(), 0);
    // stop() has already returned, so the relay is gone and this reads what it left in the socket.
    // The test fails if the relay exits without sending its Close frames first.
    EXPECT_EQ(host.wait_close(), 1001);
    EXPECT_EQ(host.close_reason(), "relay stopping");
    EXPECT_EQ(guest.wait_close(), 1001);
}

TEST(RelayWebSocket, PlainUpgradesReachNoTlsPortAndNoPortAwayFromLoopback) {
    lobby_test::TempDir dir;
    ASSERT_TRUE(relay_test::make_test_certificate(dir));
    RelayProcess relay({"--ws-port", "0", "--cert", dir.file("cert.pem"), "--key", dir.file("key.pem")});
    ASSERT_TRUE(relay.started());
    // A plain upgrade to the TLS port gets no answer and is closed.
    WsPlayer plain(relay.ws_port());
    // Looks for HTTP instead of an empty answer, since a TLS server may reply to plain text with
    // an alert, and those bytes are allowed here.
    EXPECT_EQ(plain.handshake(ws_browser_request()).find("HTTP/1.1"), std::string::npos);
    EXPECT_TRUE(plain.closed_within(12));

    // Away from loopback a WebSocket without a certificate does not start.
    RelayProcess open_plain({"--host", "0.0.0.0", "--ws-port", "0"});
    // started() stays false because no address with a port was printed; the log then has to name
    // the options that are needed.
    EXPECT_FALSE(open_plain.started());
    EXPECT_NE(open_plain.log().find("--ws-port on 0.0.0.0 needs --cert and --key"), std::string::npos)
        << open_plain.log();
}

// ---- two relays on one nats-server ----

TEST(RelayWebSocketNats, ABrowserAndADesktopPlayerMeetAcrossTwoRelays) {
    // The relays share nothing but this server, so whatever passes between the two players has to
    // go through it.
    NatsServer nats;
    // Without a nats-server program the test is skipped with the reason and does not fail.
    if (!nats.started()) GTEST_SKIP() << nats.why();
    RelayProcess a({"--ws-port", "0", "--nats", nats.url()});
    RelayProcess b({"--ws-port", "0", "--nats", nats.url()});
    ASSERT_TRUE(a.started());
    ASSERT_TRUE(b.started());
    const std::string big = relay_test::frame_of_body_size(MAX_MESSAGE_BYTES);

    // A desktop host on one relay and a browser guest on the other.
    {
        Player host(a.port());
        WsPlayer guest(b.ws_port());
        const std::string code = open_room(host);
        // Host and guest are on different relays, so the room opened on `a` must be found from
        // `b`, and the notice of the join must get back to `a`.
        ASSERT_TRUE(ws_join(guest, host, code));
        ASSERT_TRUE(guest.send({{"type", "party_join"}, {"name", "Web"}}));
        EXPECT_EQ(host.receive(), json({{"type", "party_join"}, {"name", "Web"}}));
        std::thread writer([&] {
            for (int i = 0; i < 10; ++i) host.send({{"type", "state"}, {"n", i}});
            host.send_bytes(big);
        });
        // The counter in each frame shows that nothing is lost, doubled or put out of order on the
        // way between the relays.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(guest.receive(), json({{"type", "state"}, {"n", i}}));
        const auto large = guest.receive(20);
        // Joined before the ASSERT below, which may leave the function: destroying a thread that
        // is still joinable ends the whole test program.
        writer.join();
        ASSERT_TRUE(large);
        EXPECT_TRUE(*large == json::parse(big.substr(RELAY_PREFIX_BYTES)));
        ASSERT_TRUE(guest.send_frame(kClose, close_payload(1000)));
        EXPECT_EQ(guest.wait_close(), 1000);
        EXPECT_TRUE(host.closed_within(5));
        // The leaving is noticed on `b`, but the host's relay must log the end of the room too.
        EXPECT_TRUE(a.wait_for_log("room " + code + " closed: guest left")) << a.log();
        EXPECT_NE(b.log().find("room " + code + " joined by 127.0.0.1 (websocket) (host on another relay)"),
                  std::string::npos)
            << b.log();
    }
    // A browser host on one relay and a desktop guest on the other.
    {
        // The roles are swapped between the relays as well as between the kinds of player, so the
        // large frame now goes from `b` to `a`.
        WsPlayer host(a.ws_port());
        Player guest(b.port());
        const std::string code = ws_open_room(host);
        ASSERT_EQ(code.size(), RELAY_CODE_LENGTH);
        ASSERT_TRUE(guest.send({{"relay", "join"}, {"room", code}}));
        EXPECT_EQ(guest.receive(), json({{"relay", "joined"}}));
        EXPECT_EQ(host.receive(), json({{"relay", "guest_joined"}}));
        // Only the guest's sending runs on this thread; the main thread reads from the host in the
        // meantime.
        std::thread writer([&] { guest.send_bytes(big); });
        const auto large = host.receive(20);
        writer.join();
        ASSERT_TRUE(large);
        EXPECT_TRUE(*large == json::parse(big.substr(RELAY_PREFIX_BYTES)));
        ASSERT_TRUE(host.send({{"type", "start"}, {"pvp", false}}));
        EXPECT_EQ(guest.receive(), json({{"type", "start"}, {"pvp", false}}));
        // The desktop guest leaves: the browser on the other relay hears it.
        guest.socket().shutdown();
        // The raw connection has no close code to pass on, so the browser's relay makes a normal
        // Close of its own.
        EXPECT_EQ(host.wait_close(), 1000);
        EXPECT_EQ(host.close_reason(), "guest left");
        EXPECT_TRUE(host.closed_within(5));
    }
    EXPECT_EQ(a.stop(), 0);
    EXPECT_EQ(b.stop(), 0);
}

}  // namespace
