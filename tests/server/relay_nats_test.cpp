// Two real relay processes sharing rooms through a real nats-server on
// loopback: a host on one and its guest on the other play as on one relay.
#include <gtest/gtest.h>

#include <thread>

#include "net/framing.h"
#include "relay_test_support.h"

namespace {

using nlohmann::json;
using relay_test::NatsServer;
using relay_test::open_room;
using relay_test::Player;
using relay_test::RelayProcess;

class RelayNatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nats.started()) GTEST_SKIP() << nats.why();
        a = std::make_unique<RelayProcess>(std::vector<std::string>{"--nats", nats.url()});
        b = std::make_unique<RelayProcess>(std::vector<std::string>{"--nats", nats.url()});
        ASSERT_TRUE(a->started());
        ASSERT_TRUE(b->started());
    }
    // A host on `a` and a guest on `b` in one room; returns its code.
    std::string meet(Player& host, Player& guest) {
        const std::string code = open_room(host);
        EXPECT_FALSE(code.empty());
        EXPECT_TRUE(guest.send({{"relay", "join"}, {"room", code}}));
        EXPECT_EQ(guest.receive(), json({{"relay", "joined"}}));
        EXPECT_EQ(host.receive(), json({{"relay", "guest_joined"}}));
        return code;
    }

    NatsServer nats;
    std::unique_ptr<RelayProcess> a, b;
};

TEST_F(RelayNatsTest, AHostOnOneRelayAndAGuestOnAnotherPlayTogether) {
    Player host(a->port()), guest(b->port());
    const std::string code = meet(host, guest);

    ASSERT_TRUE(guest.send({{"type", "party_join"}, {"name", "Guest"}}));
    EXPECT_EQ(host.receive(), json({{"type", "party_join"}, {"name", "Guest"}}));
    // In order, the largest frame the peers take included.
    const std::string big = relay_test::frame_of_body_size(MAX_MESSAGE_BYTES);
    std::thread writer([&] {
        for (int i = 0; i < 20; ++i) host.send({{"type", "state"}, {"n", i}});
        host.send_bytes(big);
        host.send({{"type", "state"}, {"n", 20}});
    });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(guest.receive(), json({{"type", "state"}, {"n", i}}));
    const auto large = guest.receive();
    ASSERT_TRUE(large);
    EXPECT_TRUE(*large == json::parse(big.substr(4)));
    EXPECT_EQ(guest.receive(), json({{"type", "state"}, {"n", 20}}));
    writer.join();

    // A second guest is refused on either relay.
    for (RelayProcess* relay : {a.get(), b.get()}) {
        Player second(relay->port());
        ASSERT_TRUE(second.send({{"relay", "join"}, {"room", code}}));
        EXPECT_EQ(second.receive(), json({{"relay", "error"}, {"error", "room is full"}}));
    }
    // The guest leaves: the host's connection on the other relay ends.
    ASSERT_TRUE(guest.send({{"type", "disconnect"}}));
    guest.socket().shutdown();
    EXPECT_EQ(host.receive(), json({{"type", "disconnect"}}));
    EXPECT_TRUE(host.closed_within(5));
    EXPECT_TRUE(a->wait_for_log("room " + code + " closed: guest left"));
    EXPECT_TRUE(b->wait_for_log("room " + code + " closed: guest left"));
    EXPECT_NE(b->log().find("room " + code + " joined by 127.0.0.1 (host on another relay)"), std::string::npos);
}

TEST_F(RelayNatsTest, TheHostLeavingEndsTheGuestOnTheOtherRelay) {
    Player host(a->port()), guest(b->port());
    const std::string code = meet(host, guest);
    host.socket().shutdown();
    EXPECT_TRUE(guest.closed_within(5));
    EXPECT_TRUE(b->wait_for_log("room " + code + " closed: host left"));

    Player late(b->port());
    ASSERT_TRUE(late.send({{"relay", "join"}, {"room", code}}));
    EXPECT_EQ(late.receive(), json({{"relay", "error"}, {"error", "no such room"}}));
}

TEST_F(RelayNatsTest, UnknownCodesAreRefusedEverywhere) {
    Player guest(b->port());
    ASSERT_TRUE(guest.send({{"relay", "join"}, {"room", "ZZZZZZ"}}));
    EXPECT_EQ(guest.receive(), json({{"relay", "error"}, {"error", "no such room"}}));
    // Rooms on one relay stay joinable there too.
    Player host(a->port()), local(a->port());
    const std::string code = open_room(host);
    ASSERT_TRUE(local.send({{"relay", "join"}, {"room", code}}));
    EXPECT_EQ(local.receive(), json({{"relay", "joined"}}));
}

TEST_F(RelayNatsTest, ARelayThatDiesTakesItsRoomsWithIt) {
    Player host(a->port()), guest(b->port());
    const std::string code = meet(host, guest);
    // Both relays are past the join once a frame has gone across.
    ASSERT_TRUE(guest.send({{"type", "party_join"}}));
    ASSERT_EQ(host.receive(), json({{"type", "party_join"}}));
    a->kill_now();
    // Nothing more comes from the dead relay; the other one asks after it
    // and closes the room.
    EXPECT_TRUE(guest.closed_within(15));
    EXPECT_TRUE(b->wait_for_log("room " + code + " closed: other relay gone")) << b->log();
}

TEST(RelayNats, ARelayWithoutItsNatsServerDoesNotStart) {
    RelayProcess relay({"--nats", "nats://127.0.0.1:" + std::to_string(lobby_test::unused_port())});
    EXPECT_FALSE(relay.started());
    EXPECT_NE(relay.log().find("cannot reach NATS"), std::string::npos) << relay.log();
}

}  // namespace
