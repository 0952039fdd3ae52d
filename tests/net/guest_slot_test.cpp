// Who becomes the host's guest: the first connection that opens with a
// guest's message. Silent, garbled or wrong-footed connections (port scanners
// on a port opened to the internet) are closed and never hold the place.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "net/guest_gate.h"
#include "net_test_util.h"

using nlohmann::json;

namespace {

// Serves both as what a guest sends and as what the host must hand to the game, so tests compare
// it whole.
const json JOIN = {{"type", "party_join"}, {"name", "Friend"}, {"sprites", {{"char", "QUFB"}}}};

// Built from the address and port the host reports, so it is called once start() has succeeded.
std::string waiting_status(const GameServer& host) {
    return "Waiting for player on " + host.ip() + ":" + std::to_string(host.port());
}

// Shortens or stretches the wait for an opening message, so that tests need not sit through the
// default 10 seconds.
PeerOptions gate_options(double first_message_timeout) {
    PeerOptions o = test_options();
    o.first_message_timeout = first_message_timeout;
    return o;
}

TEST(GuestSlot, OpeningMessagesAreJoinAndSprites) {
    EXPECT_TRUE(is_guest_opening("party_join"));
    EXPECT_TRUE(is_guest_opening("sprites"));
    // "party_joinx" would pass a check that looked at the start of the name alone, and "" one that
    // let an empty type through.
    for (const char* other : {"ready", "input", "party_welcome", "party_mode", "state", "disconnect", "", "party_joinx"})
        EXPECT_FALSE(is_guest_opening(other)) << other;
    EXPECT_EQ(PeerOptions().first_message_timeout, 10.0);
}

TEST(GuestSlot, SilentConnectionDoesNotDelayTheRealGuest) {
    GameServer host(test_options());  // the real 10-second wait for a first message
    ASSERT_TRUE(host.start());
    auto stranger = raw_connect(host.port());
    ASSERT_TRUE(stranger);
    // Gives the host time to accept the stranger, so that it really is ahead of the guest.
    sleep_s(0.3);
    EXPECT_FALSE(host.connected());
    EXPECT_EQ(host.status(), waiting_status(host));

    GameClient guest(test_options(host.port()));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(guest.connect("127.0.0.1")) << guest.status();
    guest.send_data(JOIN);
    // The wait allows 3 s while the check below demands less than 2, far under the stranger's 10
    // s. A host that judged one connection at a time would miss both.
    ASSERT_TRUE(wait_until([&] { return host.connected(); }, 3.0));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0)
        << "the real guest waited on the stranger";
    // The guest is the one that spoke, not the one that came first.
    EXPECT_NE(host.status(), "Connected: 127.0.0.1:" + std::to_string(stranger->local_port()));
    // rfind with position 0 tests for a prefix; the port after it is whatever the system gave the
    // guest.
    EXPECT_EQ(host.status().rfind("Connected: 127.0.0.1:", 0), 0u) << host.status();
    // Its opening message reaches the game as any other would.
    std::optional<json> first;
    // Assigns and tests in one step: an empty optional keeps the wait going, and the message that
    // ends it stays in first.
    ASSERT_TRUE(wait_until([&] { return bool(first = host.get_message()); }));
    EXPECT_EQ(*first, JOIN);
    // The stranger is let go once the guest is chosen.
    EXPECT_TRUE(closed_within(*stranger, 2.0));
    host.send_to_client({{"type", "party_welcome"}, {"name", "Host"}, {"mode", 0}});
    EXPECT_TRUE(wait_until([&] { return bool(guest.get_message()); }));
}

TEST(GuestSlot, StrangersAreClosedAndTheHostKeepsWaiting) {
    // What a connection sends first, and why it is not a guest.
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Nine bytes: the four of the prefix and five of the body.
    const std::string half = encode_frame(JOIN).substr(0, 9);
    // A stranger's bytes are read as a length first: "GET " is 0x47455420, or 1195725856, far over
    // the limit, so no body is awaited. The TLS case passes its length of 11 because the text
    // holds zero bytes, where a plain C string would end.
    const std::vector<Case> cases = {
        {"nothing at all", ""},
        {"a web request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"a TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)},
        {"ready before joining", encode_frame({{"type", "ready"}})},
        {"input before joining", encode_frame({{"type", "input"}, {"dx", 1}})},
        {"a host's message", encode_frame({{"type", "party_welcome"}, {"mode", 0}})},
        {"a type that is not text", raw_frame(R"({"type":["party_join"]})")},
        {"a list", raw_frame(R"([{"type":"party_join"}])")},
        {"broken JSON", raw_frame(R"({"type":"party_join",)")},
        {"not UTF-8", raw_frame("{\"type\":\"party_join\",\"name\":\"\xff\xfe\"}")},
        {"an empty frame", prefix_of(0)},
        {"a length over the limit", prefix_of(MAX_MESSAGE_BYTES + 1) + "{}"},
        {"half a frame, then silence", half},
        {"lists nested too deep", raw_frame(std::string(5000, '['))},
    };
    GameServer host(gate_options(0.4));
    ASSERT_TRUE(host.start());
    for (const Case& c : cases) {
        auto s = raw_connect(host.port());
        ASSERT_TRUE(s) << c.what;
        // A connection that sends nothing can be let go only by the 0.4 s first-message limit, as
        // can the half frame; the 3 s below leave room for that.
        if (!c.bytes.empty()) {
            ASSERT_TRUE(write_raw(*s, c.bytes)) << c.what;
        }
        EXPECT_TRUE(closed_within(*s, 3.0)) << c.what << " was kept";
        EXPECT_FALSE(host.connected()) << c.what;
        EXPECT_EQ(host.status(), waiting_status(host)) << c.what;
    }
    // Nothing a stranger sent may have reached the game: the early "ready" and "input" would show
    // up in these three checks.
    EXPECT_FALSE(host.get_message());
    EXPECT_FALSE(host.client_ready());
    EXPECT_EQ(host.get_client_input(), json::object());
    // The door is still open for the real guest.
    GameClient guest(test_options(host.port()));
    ASSERT_TRUE(guest.connect("127.0.0.1"));
    guest.send_data(JOIN);
    EXPECT_TRUE(wait_until([&] { return host.connected(); }));
}

TEST(GuestSlot, ManyStrangersAtOnceNeverHoldTheGuestBack) {
    GameServer host(test_options());
    ASSERT_TRUE(host.start());
    std::vector<std::shared_ptr<TcpSocket>> strangers;
    for (int i = 0; i < 12; ++i) {
        // From twelve other machines: one address alone has only two places.
        auto s = raw_connect_from("127.0.0." + std::to_string(2 + i), host.port());
        ASSERT_TRUE(s);
        // Some say nothing, some start a frame and stall in its middle.
        if (i % 3 == 1) write_raw(*s, encode_frame(JOIN).substr(0, 2));
        if (i % 3 == 2) write_raw(*s, encode_frame(JOIN).substr(0, 20));
        strangers.push_back(s);
    }
    GameClient guest(test_options(host.port()));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(guest.connect("127.0.0.1"));
    guest.send_data({{"type", "sprites"}, {"name", "Matched"}, {"sprites", {{"char", "QQ=="}}}});
    ASSERT_TRUE(wait_until([&] { return host.connected(); }, 3.0));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
    // A "sprites" opening dresses the guest, as after a matchmaking connection.
    EXPECT_TRUE(wait_until([&] { return host.client_name() == "Matched"; }));
    EXPECT_EQ(host.client_sprites(), (json{{"char", "QQ=="}}));
    EXPECT_FALSE(host.get_message()) << "\"sprites\" is not a party message";
    for (auto& s : strangers) EXPECT_TRUE(closed_within(*s, 2.0));
}

TEST(GuestSlot, MessagesRightBehindTheOpeningAreNotLost) {
    GameServer host(test_options());
    ASSERT_TRUE(host.start());
    auto s = raw_connect(host.port());
    ASSERT_TRUE(s);
    // All in one write: the host must read exactly the opening frame while it
    // judges, and leave the rest to the guest's receive thread.
    const json sprites = {{"type", "sprites"}, {"name", "Fast"}, {"sprites", {{"char", "QQ=="}}}};
    // If the judging step read ahead, bytes of the later frames would stay in its buffer and be
    // lost to the receive thread.
    ASSERT_TRUE(write_raw(*s, encode_frame(JOIN) + encode_frame(sprites) + encode_frame({{"type", "ready"}}) +
                                  encode_frame({{"type", "party_custom"}, {"n", 2}})));
    // "ready" is sent after "sprites", so once it has taken effect the name is set and needs no
    // wait of its own.
    ASSERT_TRUE(wait_until([&] { return host.connected() && host.client_ready(); }));
    EXPECT_EQ(host.client_name(), "Fast");
    std::vector<json> queue;
    ASSERT_TRUE(wait_until([&] {
        while (auto m = host.get_message()) queue.push_back(*m);
        return queue.size() >= 2;
    }));
    // "sprites" and "ready" change the host's state and are not queued. "party_custom" was sent
    // last, so either of them, had it been queued, would already be here.
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0], JOIN);
    EXPECT_EQ(queue[1], (json{{"type", "party_custom"}, {"n", 2}}));
}

TEST(GuestSlot, OpeningSplitAcrossPausesStillCounts) {
    // The two pauses add up to 0.6 s, well inside this 3 s limit.
    GameServer host(gate_options(3.0));
    ASSERT_TRUE(host.start());
    auto s = raw_connect(host.port());
    ASSERT_TRUE(s);
    const std::string frame = encode_frame(JOIN);
    write_raw(*s, frame.substr(0, 3));
    sleep_s(0.3);
    // Bytes 3 to 12: the last byte of the prefix and nine of the body, so one break falls in the
    // prefix and one in the body.
    write_raw(*s, frame.substr(3, 10));
    sleep_s(0.3);
    EXPECT_FALSE(host.connected());
    write_raw(*s, frame.substr(13));
    EXPECT_TRUE(wait_until([&] { return host.connected(); }));
}

TEST(GuestSlot, OpeningOfExactlyTheLargestSizeIsTaken) {
    GameServer host(test_options());
    ASSERT_TRUE(host.start());
    auto s = raw_connect(host.port());
    ASSERT_TRUE(s);
    // Written on the test's own thread, unlike in the framing tests, because the host is already
    // reading on another one. The name "big" checked below is part of the padded body.
    ASSERT_TRUE(write_raw(*s, raw_frame(padded_body("sprites", MAX_MESSAGE_BYTES))));
    EXPECT_TRUE(wait_until([&] { return host.connected() && host.client_name() == "big"; }));
}

TEST(GuestSlot, AFirstFrameMustKeepComing) {
    GameServer host(test_options());
    ASSERT_TRUE(host.start());
    // Silent: closed once its grace is over, long before the ten seconds.
    auto silent = raw_connect_from("127.0.0.2", host.port());
    // Trickling: 2 KiB a second, far below what a guest's connection sends.
    auto trickle = raw_connect_from("127.0.0.3", host.port());
    ASSERT_TRUE(silent && trickle);
    const std::string frame = raw_frame(padded_body("party_join", 200000));
    sleep_s(1.0);
    EXPECT_TRUE(still_open(*silent)) << "closed within its grace";
    for (int i = 0; i < 4; ++i) {
        write_raw(*trickle, frame.substr(static_cast<size_t>(i) * 2048, 2048));
        sleep_s(1.0);
    }
    EXPECT_TRUE(closed_within(*silent, 0.1)) << "a silent stranger kept its place";
    EXPECT_TRUE(closed_within(*trickle, 2.0)) << "a stalling first frame kept its place";
    EXPECT_FALSE(host.connected());
    EXPECT_EQ(host.status(), waiting_status(host));
}

TEST(GuestSlot, AFirstFrameStillComingAfterTenSecondsIsCutOff) {
    GameServer host(gate_options(3.0));
    ASSERT_TRUE(host.start());
    auto slow = raw_connect(host.port());
    ASSERT_TRUE(slow);
    // Fast enough for the rate, too long in all: the frame is never finished.
    const std::string frame = raw_frame(padded_body("party_join", 900000));
    for (int i = 0; i < 8 && still_open(*slow); ++i) {
        write_raw(*slow, frame.substr(static_cast<size_t>(i) * 20000, 20000));
        sleep_s(0.5);
    }
    EXPECT_TRUE(closed_within(*slow, 1.0));
    EXPECT_FALSE(host.connected());
}

// Ten silent connections a second from the guest's own address: each new one
// pushes out an older silent one, never the guest who is sending its first
// frame (300 KB at 100 KB a second).
TEST(GuestSlot, AFloodOfSilentConnectionsNeverPushesOutASendingGuest) {
    GameServer host(test_options());
    ASSERT_TRUE(host.start());
    std::atomic<bool> flooding{true};
    std::vector<std::shared_ptr<TcpSocket>> flood;
    std::thread flooder([&] {
        // Once the guest is in, the host stops listening: refusals end the flood.
        while (flooding) {
            std::string err;
            if (auto s = tcp_connect("127.0.0.1", host.port(), 1.0, err)) flood.push_back(s);
            sleep_s(0.1);
        }
    });
    sleep_s(0.5);
    auto guest = raw_connect(host.port());
    ASSERT_TRUE(guest);
    json join = JOIN;
    join["name"] = "Patient";
    join["pad"] = std::string(300000, 'x');
    const std::string frame = encode_frame(join);
    for (size_t at = 0; at < frame.size() && !host.connected(); at += 10000) {
        write_raw(*guest, frame.substr(at, 10000));
        sleep_s(0.1);
    }
    EXPECT_TRUE(wait_until([&] { return host.connected(); }, 3.0));
    flooding = false;
    flooder.join();
    const std::optional<json> opening = host.get_message();
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->value("name", ""), "Patient");
}

TEST(GuestSlot, OneAddressHoldsTwoPlaces) {
    GameServer host(test_options());
    ASSERT_TRUE(host.start());
    // Two from one address are both sending: a third from there is refused ...
    auto a = raw_connect(host.port());
    auto b = raw_connect(host.port());
    ASSERT_TRUE(a && b);
    const std::string frame = encode_frame(JOIN);
    write_raw(*a, frame.substr(0, 5));
    write_raw(*b, frame.substr(0, 5));
    sleep_s(0.3);
    auto c = raw_connect(host.port());
    ASSERT_TRUE(c);
    EXPECT_TRUE(closed_within(*c, 1.0)) << "a third place for one address";
    EXPECT_TRUE(still_open(*a) && still_open(*b));
    // ... while another address still gets in, and may become the guest.
    auto other = raw_connect_from("127.0.0.9", host.port());
    ASSERT_TRUE(other);
    write_raw(*other, encode_frame(JOIN));
    EXPECT_TRUE(wait_until([&] { return host.connected(); }));
}

TEST(GuestSlot, WhenFullTheOldestStrangerMakesRoom) {
    GameServer host(test_options());
    ASSERT_TRUE(host.start());
    std::vector<std::shared_ptr<TcpSocket>> strangers;
    for (std::size_t i = 0; i < MAX_GUEST_CANDIDATES; ++i) {
        strangers.push_back(raw_connect_from("127.0.0." + std::to_string(2 + i), host.port()));
    }
    sleep_s(0.3);
    for (auto& s : strangers) ASSERT_TRUE(s && still_open(*s));
    auto newest = raw_connect_from("127.0.1.1", host.port());
    ASSERT_TRUE(newest);
    EXPECT_TRUE(closed_within(*strangers.front(), 2.0)) << "the oldest stranger was kept";
    for (std::size_t i = 1; i < strangers.size(); ++i) EXPECT_TRUE(still_open(*strangers[i])) << i;
    EXPECT_TRUE(still_open(*newest));
    // The newest may still become the guest.
    write_raw(*newest, encode_frame(JOIN));
    EXPECT_TRUE(wait_until([&] { return host.connected(); }));
}

TEST(GuestSlot, StopClosesTheConnectionsStillBeingJudged) {
    GameServer host(test_options());
    ASSERT_TRUE(host.start());
    auto stranger = raw_connect(host.port());
    ASSERT_TRUE(stranger);
    sleep_s(0.2);
    host.stop();
    // The stranger's own limit has some 8 s left at that point, so a close this early comes from
    // stop().
    EXPECT_TRUE(closed_within(*stranger, 2.0));
    EXPECT_FALSE(host.connected());
}

}  // namespace
