// A peer that goes quiet: pings keep an idle session alive, a peer that has
// pinged and then says nothing for ten seconds is lost, an older copy that
// never pings is judged by its socket alone, and a frame begun and never
// finished ends the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "net_test_util.h"

using nlohmann::json;

namespace {

// A host whose guest is a raw connection the test writes by hand.
struct HostWithRawGuest {
    HostWithRawGuest() : host(test_options()) {
        EXPECT_TRUE(host.start());
        raw = raw_connect(host.port());
        if (!raw) return;
        EXPECT_TRUE(write_raw(*raw, encode_frame({{"type", "sprites"}, {"name", "Raw"}})));
        EXPECT_TRUE(wait_until([&] { return host.connected(); }));
    }
    GameServer host;
    std::shared_ptr<TcpSocket> raw;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(PeerSilence, AnIdleSessionStaysUpAndPingsNeverReachTheParty) {
    GameServer host(test_options());
    ASSERT_TRUE(host.start());
    GameClient guest(test_options(host.port()));
    ASSERT_TRUE(guest.connect("127.0.0.1"));
    guest.send_data({{"type", "party_join"}, {"name", "Guest"}});
    ASSERT_TRUE(wait_until([&] { return host.connected(); }));
    ASSERT_TRUE(wait_until([&] { return bool(host.get_message()); }));
    // Neither side sends anything of its own for longer than the silence limit.
    sleep_s(PEER_SILENCE_LIMIT_S + 2.0);
    EXPECT_TRUE(host.connected());
    EXPECT_TRUE(guest.connected());
    EXPECT_FALSE(host.get_message());
    EXPECT_FALSE(guest.get_message());
}

TEST(PeerSilence, APeerThatPingedAndFellSilentIsLostAnOlderCopyIsNot) {
    HostWithRawGuest pinging, older;
    ASSERT_TRUE(pinging.raw && older.raw);
    // One guest says "ping" once (a copy that pings) and then stops sending and
    // reading, as a frozen machine would; the other never pings.
    ASSERT_TRUE(write_raw(*pinging.raw, encode_frame({{"type", "ping"}})));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return !pinging.host.connected(); }, PEER_SILENCE_LIMIT_S + 5.0));
    const double lost_after = seconds_since(t0);
    EXPECT_GE(lost_after, PEER_SILENCE_LIMIT_S - 0.5);
    EXPECT_LE(lost_after, PEER_SILENCE_LIMIT_S + 2.5);
    EXPECT_EQ(pinging.host.status(), "Client disconnected");
    EXPECT_TRUE(older.host.connected()) << "a copy that never pings is judged by its socket";
}

TEST(PeerSilence, AFrameBegunAndNeverFinishedEndsTheConnection) {
    HostWithRawGuest h;
    ASSERT_TRUE(h.raw);
    const std::string frame = encode_frame({{"type", "input"}, {"dx", 1}});
    ASSERT_TRUE(write_raw(*h.raw, frame.substr(0, frame.size() - 3)));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return !h.host.connected(); }, FRAME_COMPLETE_TIMEOUT + 5.0));
    EXPECT_GE(seconds_since(t0), FRAME_COMPLETE_TIMEOUT - 0.5);
}

}  // namespace
