// The limits that keep a peer safe from the other side: the party queue's
// bound, the write time-out for a peer that stops reading, the bound on
// messages waiting to go out, the largest message ever sent, and messages
// sent just before a stop. Also that a launched program inherits no socket.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "inherited_sockets.h"
#include "net_test_util.h"

using nlohmann::json;

namespace {

json party(int n) { return {{"type", "party_mode"}, {"mode", n}}; }

// A host with a raw guest that has opened as a matchmaking guest does.
struct HostWithRawGuest {
    explicit HostWithRawGuest(const PeerOptions& o) : host(o) {
        EXPECT_TRUE(host.start());
        raw = raw_connect(host.port());
        if (!raw) return;
        EXPECT_TRUE(write_raw(*raw, encode_frame({{"type", "sprites"}, {"name", "Raw"}})));
        EXPECT_TRUE(wait_until([&] { return host.connected(); }));
    }
    GameServer host;
    std::shared_ptr<TcpSocket> raw;
};

// A guest connected to a raw host (a listener the test drives by hand).
struct GuestWithRawHost {
    explicit GuestWithRawHost(const PeerOptions& base) {
        std::string err;
        listener = tcp_listen(0, 1, err);
        EXPECT_TRUE(listener) << err;
        if (!listener) return;
        PeerOptions o = base;
        o.port = listener->local_port();
        guest = std::make_unique<GameClient>(o);
        EXPECT_TRUE(guest->connect("127.0.0.1"));
        EXPECT_EQ(listener->accept_within(3.0, raw), TcpSocket::AcceptStatus::accepted);
    }
    std::shared_ptr<TcpSocket> listener;
    std::unique_ptr<GameClient> guest;
    std::shared_ptr<TcpSocket> raw;
};

TEST(PartyQueue, HostCutsOffAGuestThatOverflowsIt) {
    EXPECT_EQ(MAX_PARTY_QUEUE, 64u);
    HostWithRawGuest h(test_options());
    ASSERT_TRUE(h.raw);
    std::string burst;
    for (int i = 0; i < 64; ++i) burst += encode_frame(party(i));
    burst += encode_frame({{"type", "ready"}});
    ASSERT_TRUE(write_raw(*h.raw, burst));
    // 64 waiting is within bounds.
    ASSERT_TRUE(wait_until([&] { return h.host.client_ready(); }));
    EXPECT_TRUE(h.host.connected());
    // Taking one makes room for one.
    auto first = h.host.get_message();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, party(0));
    ASSERT_TRUE(write_raw(*h.raw, encode_frame(party(64)) + encode_frame({{"type", "pause_request"}})));
    ASSERT_TRUE(wait_until([&] { return h.host.get_pause_request(); }));
    EXPECT_TRUE(h.host.connected());
    // One over the bound ends the connection, as a broken frame would.
    ASSERT_TRUE(write_raw(*h.raw, encode_frame(party(65))));
    EXPECT_TRUE(wait_until([&] { return !h.host.connected(); }));
    EXPECT_EQ(h.host.status(), "Client disconnected");
    EXPECT_TRUE(h.host.running());
    EXPECT_TRUE(closed_within(*h.raw, 3.0)) << "the host ends its side too";
    // What was queued is kept, in order; the overflowing message is not.
    for (int i = 1; i <= 64; ++i) {
        auto m = h.host.get_message();
        ASSERT_TRUE(m) << i;
        EXPECT_EQ(*m, party(i));
    }
    EXPECT_FALSE(h.host.get_message());
}

TEST(PartyQueue, GuestCutsOffAHostThatOverflowsIt) {
    GuestWithRawHost g(test_options());
    ASSERT_TRUE(g.raw);
    std::string burst;
    for (int i = 0; i < 64; ++i) burst += encode_frame(party(i));
    burst += encode_frame({{"type", "pause"}, {"val", true}});
    ASSERT_TRUE(write_raw(*g.raw, burst));
    ASSERT_TRUE(wait_until([&] { return g.guest->pause_state(); }));
    EXPECT_TRUE(g.guest->connected());
    ASSERT_TRUE(write_raw(*g.raw, encode_frame(party(64))));
    EXPECT_TRUE(wait_until([&] { return !g.guest->connected(); }));
    EXPECT_EQ(g.guest->status(), "Disconnected");
    EXPECT_TRUE(closed_within(*g.raw, 3.0));
    int kept = 0;
    while (g.guest->get_message()) ++kept;
    EXPECT_EQ(kept, 64);
}

// The frame loop sends a big state every few milliseconds to a guest that
// never reads. No send may hold the frame loop up, and once the guest has
// taken nothing for the write time-out the host ends the connection.
TEST(WriteTimeOut, GuestThatStopsReadingIsCutOffAndTheFrameLoopNeverWaits) {
    PeerOptions o = test_options();
    o.write_timeout = 1.0;
    HostWithRawGuest h(o);
    ASSERT_TRUE(h.raw);
    const json state = {{"type", "state"}, {"pad", std::string(256 * 1024, 's')}};
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    double slowest = 0;
    int frames = 0;
    while (h.host.connected() && clock::now() - t0 < std::chrono::seconds(15)) {
        const auto s0 = clock::now();
        h.host.send_state(state);
        slowest = std::max(slowest, std::chrono::duration<double>(clock::now() - s0).count());
        ++frames;
        sleep_s(0.004);
    }
    const double took = std::chrono::duration<double>(clock::now() - t0).count();
    EXPECT_FALSE(h.host.connected()) << "still connected after " << frames << " frames";
    EXPECT_EQ(h.host.status(), "Client disconnected");
    // The kernel's buffers on both sides take a few megabytes first.
    EXPECT_LT(took, 10.0);
    // A send that waited on the network would take the whole write time-out.
    EXPECT_LT(slowest, o.write_timeout / 2) << "a send held the frame loop for " << slowest << " s";
    std::printf("cut off after %.2f s and %d frames; the slowest send took %.2f ms\n", took, frames, slowest * 1000);
    EXPECT_TRUE(closed_within(*h.raw, 10.0));
}

TEST(WriteTimeOut, GuestFallingTooFarBehindIsCutOff) {
    PeerOptions o = test_options();
    o.write_timeout = 60.0;  // only the bound on waiting messages can end it here
    HostWithRawGuest h(o);
    ASSERT_TRUE(h.raw);
    const json big = {{"type", "state"}, {"pad", std::string(512 * 1024, 'b')}};
    const json small = {{"type", "state"}, {"n", 1}};
    // Fill the buffers until the send thread is stuck in a write...
    for (int i = 0; i < 100; ++i) h.host.send_state(big);
    sleep_s(0.3);
    ASSERT_TRUE(h.host.connected());
    // ...then fall more than the bound behind.
    for (std::size_t i = 0; i < MAX_OUTGOING_MESSAGES + 1 && h.host.connected(); ++i) h.host.send_state(small);
    EXPECT_FALSE(h.host.connected());
    EXPECT_EQ(h.host.status(), "Client disconnected");
}

TEST(Sending, MessagesSentJustBeforeStopStillArrive) {
    for (bool host_stops : {true, false}) {
        GameServer host(test_options());
        ASSERT_TRUE(host.start());
        GameClient guest(test_options(host.port()));
        ASSERT_TRUE(guest.connect("127.0.0.1"));
        guest.send_data({{"type", "party_join"}, {"name", "G"}});
        ASSERT_TRUE(wait_until([&] { return host.connected(); }));
        const json bundle = {{"char", std::string(400000, 'Q')}};
        if (host_stops) {
            host.send_to_client({{"type", "trade_offer"}, {"sprites", bundle}});
            host.send_to_client({{"type", "disconnect"}});
            host.stop();
            EXPECT_FALSE(host.connected());
            EXPECT_TRUE(wait_until([&] { return guest.disconnect_requested(); })) << "the last message was lost";
            ASSERT_TRUE(guest.get_host_trade_offer());
            EXPECT_EQ(*guest.get_host_trade_offer(), bundle);
            EXPECT_TRUE(wait_until([&] { return !guest.connected(); }));
        } else {
            guest.send_data({{"type", "trade_offer"}, {"sprites", bundle}});
            guest.send_data({{"type", "disconnect"}});
            guest.stop();
            EXPECT_TRUE(wait_until([&] { return host.get_disconnect_request(); })) << "the last message was lost";
            ASSERT_TRUE(host.get_client_trade_offer());
            EXPECT_EQ(*host.get_client_trade_offer(), bundle);
            EXPECT_TRUE(wait_until([&] { return !host.connected(); }));
        }
    }
}

TEST(Sending, MessagesGoOutWholeAndInOrder) {
    GameServer host(test_options());
    ASSERT_TRUE(host.start());
    GameClient guest(test_options(host.port()));
    ASSERT_TRUE(guest.connect("127.0.0.1"));
    // Big and small messages mixed, handed over far faster than they are written
    // (fewer than the host's party queue holds, so none has to be read early).
    std::vector<json> sent;
    for (int i = 0; i < 60; ++i) {
        json m = i == 0 ? json{{"type", "party_join"}} : party(i);
        if (i % 7 == 3) m["pad"] = std::string(150000 + i, 'p');
        guest.send_data(m);
        sent.push_back(m);
    }
    ASSERT_TRUE(wait_until([&] { return host.connected(); }));
    std::vector<json> got;
    ASSERT_TRUE(wait_until([&] {
        while (auto q = host.get_message()) got.push_back(*q);
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(got, sent);
    EXPECT_TRUE(host.connected());
}

TEST(Sending, NothingOverTheLargestSizeIsEverSent) {
    GameServer host(test_options());
    ASSERT_TRUE(host.start());
    GameClient guest(test_options(host.port()));
    ASSERT_TRUE(guest.connect("127.0.0.1"));
    guest.send_data({{"type", "party_join"}});
    ASSERT_TRUE(wait_until([&] { return host.connected(); }));
    ASSERT_TRUE(wait_until([&] { return bool(host.get_message()); }));

    const json at_limit = json::parse(padded_body("party_big", MAX_MESSAGE_BYTES));
    const json over = json::parse(padded_body("party_big", MAX_MESSAGE_BYTES + 1));
    ASSERT_EQ(encode_frame(at_limit).size(), MAX_MESSAGE_BYTES + 4);
    // Too big, and no sprite bundle to shrink: left out; the connection stays.
    host.send_to_client(over);
    guest.send_data(over);
    // Exactly the limit still goes.
    host.send_to_client(at_limit);
    guest.send_data(at_limit);
    host.send_to_client({{"type", "party_sync"}});
    guest.send_data({{"type", "party_sync"}});
    auto until_sync = [](auto take) {
        std::vector<json> got;
        EXPECT_TRUE(wait_until([&] {
            if (auto m = take()) got.push_back(*m);
            return !got.empty() && got.back()["type"] == "party_sync";
        }));
        return got;
    };
    for (const auto& got : {until_sync([&] { return host.get_message(); }), until_sync([&] { return guest.get_message(); })}) {
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], at_limit);
    }
    EXPECT_TRUE(host.connected());
    EXPECT_TRUE(guest.connected());
}

TEST(CloseOnExec, ALaunchedProgramInheritsNoPeerSocket) {
    const auto before = sockets_a_launched_program_inherits();
    ASSERT_FALSE(before.count("<no listing>") || before.count("<ls did not start>") || before.count("<no pipe>"));
    {
        // The check itself: a socket made without the flag is seen.
        int plain = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(plain, 0);
        EXPECT_EQ(new_sockets(before, sockets_a_launched_program_inherits()).size(), 1u);
        ::close(plain);
    }
    GameServer host(test_options());
    ASSERT_TRUE(host.start());
    auto stranger = raw_connect(host.port());  // a connection still being judged
    GameClient guest(test_options(host.port()));
    ASSERT_TRUE(guest.connect("127.0.0.1"));
    guest.send_data({{"type", "party_join"}});
    ASSERT_TRUE(wait_until([&] { return host.connected(); }));
    // Another host still listening, with a connection being judged.
    GameServer second(test_options());
    ASSERT_TRUE(second.start());
    auto waiting = raw_connect(second.port());
    sleep_s(0.2);
    // The test's own raw sockets come from the same socket layer.
    EXPECT_EQ(joined(new_sockets(before, sockets_a_launched_program_inherits())), "");
}

}  // namespace
