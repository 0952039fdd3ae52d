// Peers without background threads, as in the page: a host and a guest
// driven by poll() once a "frame", over MessageSocket, meeting through the
// real relay process. Both directions against the threaded desktop peers,
// two polled peers together, and the ways a session ends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/game_client.h"
#include "net/game_server.h"
#include "net/relay_link.h"
#include "relay_peer_options.h"
#include "relay_test_support.h"

namespace {

using nlohmann::json;
using relay_test::RelayProcess;

PeerOptions polled_options(int relay_port) {
    PeerOptions o = PeerOptions::on_port(0);
    o.try_upnp = false;
    o.polled = true;
    o.relay_url = "tcp://127.0.0.1:" + std::to_string(relay_port);
    return o;
}

// The frame loop: polls both peers every 5 ms until `done` or the limit.
template <class Pred>
bool frames_until(GameServer* host, GameClient* guest, Pred done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (host) host->poll();
        if (guest) guest->poll();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A picture-sized field, so frames span many reads and messages.
std::string big_text() { return std::string(300000, 'p'); }

// What every pairing must carry: the guest's opening, messages both ways in
// order, a large sprites frame and the states.
void play_a_little(GameServer& host, GameClient& guest) {
    guest.send_data({{"type", "party_join"}, {"name", "Guest"}, {"sprites", {{"hero", big_text()}}}});
    ASSERT_TRUE(frames_until(&host, &guest, [&] { return host.connected() && guest.connected(); }))
        << host.status() << " / " << guest.status();
    std::optional<json> join;
    ASSERT_TRUE(frames_until(&host, &guest, [&] { return (join = host.get_message()).has_value(); }));
    EXPECT_EQ(join->value("type", ""), "party_join");
    EXPECT_EQ((*join)["sprites"]["hero"].get<std::string>().size(), 300000u);

    host.send_to_client({{"type", "sprites"}, {"name", "Hoster"}, {"sprites", {{"a", big_text()}}}});
    for (int i = 1; i <= 5; ++i) host.send_state(json{{"type", "state"}, {"n", i}});
    host.send_to_client({{"type", "start"}, {"pvp", true}});
    ASSERT_TRUE(frames_until(&host, &guest, [&] { return guest.host_ready(); }));
    EXPECT_TRUE(guest.pvp_mode());
    EXPECT_EQ(guest.host_name(), "Hoster");
    std::optional<json> state = guest.get_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->value("n", 0), 5);  // the newest state, all having come in order

    guest.send_input({{"type", "input"}, {"keys", {{"left", true}}}});
    guest.send_data({{"type", "ready"}});
    ASSERT_TRUE(frames_until(&host, &guest, [&] { return host.client_ready(); }));
    EXPECT_TRUE(host.get_client_input()["keys"]["left"].get<bool>());
}

TEST(RelayPolled, TwoPolledPeersPlayThroughTheRelay) {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    GameServer host(polled_options(relay.port()));
    ASSERT_TRUE(host.start());
    EXPECT_TRUE(host.relay_only());
    EXPECT_TRUE(host.relay_opening());
    ASSERT_TRUE(frames_until(&host, nullptr, [&] { return !host.relay_code().empty(); })) << host.relay_problem();
    EXPECT_TRUE(looks_like_room_code(host.relay_code()));

    const std::string room = host.relay_code();
    GameClient guest(polled_options(relay.port()));
    ASSERT_TRUE(guest.connect_via_relay(room));
    EXPECT_TRUE(guest.joining());
    ASSERT_TRUE(frames_until(&host, &guest, [&] { return guest.connected(); })) << guest.status();
    EXPECT_FALSE(guest.joining());
    EXPECT_TRUE(guest.via_relay());
    EXPECT_EQ(guest.status(), "Connected via relay, room " + room);
    play_a_little(host, guest);
    EXPECT_TRUE(host.via_relay());
    EXPECT_EQ(host.relay_code(), "");  // the room is taken
}

TEST(RelayPolled, DesktopGuestJoinsAPolledHost) {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    GameServer host(polled_options(relay.port()));
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(frames_until(&host, nullptr, [&] { return !host.relay_code().empty(); })) << host.relay_problem();
    GameClient guest(relay_test::peer_options_via_relay(relay.port()));
    ASSERT_TRUE(guest.connect_via_relay(host.relay_code())) << guest.status();
    play_a_little(host, guest);
}

TEST(RelayPolled, PolledGuestJoinsADesktopHost) {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    GameServer host(relay_test::peer_options_via_relay(relay.port()));
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(frames_until(nullptr, nullptr, [&] { return !host.relay_code().empty(); })) << host.relay_problem();
    GameClient guest(polled_options(relay.port()));
    EXPECT_FALSE(guest.connect("127.0.0.1"));  // the page has no connection of its own
    EXPECT_EQ(guest.status(), "Failed: here a host is joined through the relay only");
    ASSERT_TRUE(guest.connect_via_relay(host.relay_code()));
    ASSERT_TRUE(frames_until(nullptr, &guest, [&] { return guest.connected(); })) << guest.status();
    play_a_little(host, guest);
}

// The session ends through the usual lost-connection path, whichever way it goes.
TEST(RelayPolled, LostConnectionsEndThePolledSession) {
    struct Case {
        const char* what;
        bool relay_dies;
    };
    for (const Case& c : {Case{"the other player leaves", false}, Case{"the relay dies", true}}) {
        SCOPED_TRACE(c.what);
        RelayProcess relay;
        ASSERT_TRUE(relay.started());
        GameServer host(polled_options(relay.port()));
        ASSERT_TRUE(host.start());
        ASSERT_TRUE(frames_until(&host, nullptr, [&] { return !host.relay_code().empty(); }));
        GameClient guest(polled_options(relay.port()));
        ASSERT_TRUE(guest.connect_via_relay(host.relay_code()));
        ASSERT_TRUE(frames_until(&host, &guest, [&] { return guest.connected(); })) << guest.status();
        guest.send_data({{"type", "party_join"}, {"name", "Guest"}});
        ASSERT_TRUE(frames_until(&host, &guest, [&] { return host.connected(); }));
        if (c.relay_dies) {
            relay.kill_now();
            ASSERT_TRUE(frames_until(&host, &guest, [&] { return !host.connected() && !guest.connected(); }));
            EXPECT_EQ(guest.status(), "Disconnected");
        } else {
            guest.send_data({{"type", "disconnect"}});
            guest.stop();
            ASSERT_TRUE(frames_until(&host, nullptr, [&] { return !host.connected(); }));
            EXPECT_TRUE(host.get_disconnect_request());  // said before leaving, and heard
        }
        EXPECT_EQ(host.status(), "Client disconnected");
    }
}

TEST(RelayPolled, TheHostKeepsARoomOpenAndRefusalsSayWhy) {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    PeerOptions o = polled_options(relay.port());
    o.first_message_timeout = 0.5;
    GameServer host(o);
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(frames_until(&host, nullptr, [&] { return !host.relay_code().empty(); }));
    const std::string first = host.relay_code();

    // A guest that joins and never speaks costs only a new room.
    RelayRoomLink silent = relay_join_room("127.0.0.1", relay.port(), first, 5);
    ASSERT_TRUE(silent.ok()) << silent.error;
    ASSERT_TRUE(frames_until(&host, nullptr, [&] { return !host.relay_code().empty() && host.relay_code() != first; }));
    EXPECT_FALSE(host.connected());
    EXPECT_EQ(host.relay_problem(), "");

    // A guest that opens with something else is let go the same way.
    const std::string second = host.relay_code();
    RelayRoomLink wrong = relay_join_room("127.0.0.1", relay.port(), second, 5);
    ASSERT_TRUE(wrong.ok());
    ASSERT_TRUE(send_msg(*wrong.socket, {{"type", "state"}}));
    ASSERT_TRUE(frames_until(&host, nullptr, [&] { return !host.relay_code().empty() && host.relay_code() != second; }));
    EXPECT_FALSE(host.connected());

    // A room that does not exist: the relay's own reason.
    GameClient lost(polled_options(relay.port()));
    ASSERT_TRUE(lost.connect_via_relay("ZZZZZZ"));
    ASSERT_TRUE(frames_until(nullptr, &lost, [&] { return !lost.joining(); }));
    EXPECT_FALSE(lost.connected());
    EXPECT_EQ(lost.status(), "Failed: no such room");

    // No relay at all: hosting and joining refuse at once.
    PeerOptions none = polled_options(relay.port());
    none.relay_url = "off";
    GameServer lonely(none);
    EXPECT_FALSE(lonely.start());
    EXPECT_EQ(lonely.status(), "Failed: hosting here needs a relay, and none is set");
    GameClient nowhere(none);
    EXPECT_FALSE(nowhere.connect_via_relay("ABCDEF"));
    EXPECT_EQ(nowhere.status(), "Failed: no relay is set");

    // A relay that is not there: the host says so and tries again later.
    relay.kill_now();
    GameServer orphan(polled_options(relay.port()));
    ASSERT_TRUE(orphan.start());
    ASSERT_TRUE(frames_until(&orphan, nullptr, [&] { return !orphan.relay_problem().empty(); }));
    EXPECT_EQ(orphan.relay_problem().rfind("Cannot reach the relay: ", 0), 0u) << orphan.relay_problem();
    EXPECT_FALSE(orphan.relay_opening());
}

}  // namespace
