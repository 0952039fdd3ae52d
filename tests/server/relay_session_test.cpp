// The game's own peers meeting through the real relay process: a host opens
// a room beside its port, a guest whose direct way is blocked joins the room
// and the session runs as a direct one does; typed codes and announcements
// carry the room.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/connect_to_ip.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "net/join_code.h"
#include "net/relay_link.h"
#include "online/matchmaking_topic.h"
#include "relay_peer_options.h"
#include "relay_test_support.h"

namespace {

using nlohmann::json;
using relay_test::RelayProcess;

// Repeats a check about every 20 ms until it holds or the limit runs out. The check may have side
// effects, such as taking a message from a queue: it is not called again once it has returned
// true, so what it stored stays put.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last try after the deadline, in case the thread slept past the moment the condition came
    // true. It also means the check runs at least once with a limit of zero.
    return pred();
}

TEST(RelaySession, TypedTargetsNameTheDirectWayTheRoomOrBoth) {
    struct Case {
        const char* typed;
        // Strings rather than pointers, because some expected addresses are computed by code_to_ip
        // when the table is built.
        std::string address;
        std::string room;
        bool relay_first;
    };
    const std::string code = ip_to_code("203.0.113.7");
    const Case cases[] = {
        {"203.0.113.7", "203.0.113.7", "", false},                  // an address: direct only
        {"1HGE15W", code_to_ip("1HGE15W"), "", false},              // 1 is no room letter: direct only
        {"ABC234", code_to_ip("ABC234"), "ABC234", true},           // either: the relay answers first
        {"", "", "", false},
        {"!!!", "", "", false},
    };
    for (const Case& c : cases) {
        const JoinTarget t = parse_join_target(c.typed);
        EXPECT_EQ(t.address, c.address) << c.typed;
        EXPECT_EQ(t.room, c.room) << c.typed;
        // True just for text that reads both as a join code and as a room code, where the way to
        // try first is in doubt.
        EXPECT_EQ(t.relay_first, c.relay_first) << c.typed;
    }
    // The hosting screen's code with a room: the join code, then the room.
    const JoinTarget both = parse_join_target(join_code_with_room(code, "K7M2QX"));
    EXPECT_EQ(both.address, "203.0.113.7");
    EXPECT_EQ(both.room, "K7M2QX");
    // With the address and the room given separately nothing is ambiguous, so the direct way keeps
    // its place.
    EXPECT_FALSE(both.relay_first);
    // Typed rooms are accepted in lower case and raised to capitals; announced ones are not, as
    // the announcement test shows.
    EXPECT_EQ(parse_join_target("203.0.113.7 k7m2qx").room, "K7M2QX");
    EXPECT_EQ(join_code_with_room(code, ""), code);
}

// The scheme and a closing slash are optional and a missing port becomes 8768. Another scheme, a
// port outside 1 to 65535, text after the port, or an empty or spaced host means no relay.
TEST(RelaySession, TheRelaySettingParsesOrMeansNone) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"tcp://relay.example.net:9000", true, "relay.example.net", 9000},
        {"relay.example.net:9000/", true, "relay.example.net", 9000},
        {"127.0.0.1", true, "127.0.0.1", 8768},
        {"", false, "", 0},
        {"off", false, "", 0},
        {"https://relay.example.net", false, "", 0},
        {"tcp://relay.example.net:0", false, "", 0},
        {"tcp://relay.example.net:70000", false, "", 0},
        {"tcp://relay.example.net:80x", false, "", 0},
        {"tcp://bad host:9000", false, "", 0},
        {"tcp://:9000", false, "", 0},
    };
    for (const Case& c : cases) {
        // Starts with a marker, so a refused setting can be shown to leave the caller's host as it
        // was. The port is not compared in refused rows.
        std::string host = "unchanged";
        int port = -1;
        EXPECT_EQ(parse_relay_url(c.url, host, port), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
        } else {
            EXPECT_EQ(host, "unchanged") << c.url;
        }
    }
}

TEST(RelaySession, AnnouncementsCarryTheRoomAndOldOnesStillRead) {
    // One JSON object per line, as the topic delivers them. The first comes from announcement_text
    // itself, so writer and reader are tested against each other; the second has the older three
    // parts.
    const std::string body =
        "{\"time\":30,\"message\":\"" + announcement_text("Ann", "1HGE15W", "K7M2QX") + "\"}\n"
        "{\"time\":20,\"message\":\"Bob:1HGE15X:pvp\"}\n"
        "{\"time\":10,\"message\":\"Cy:1HGE15Y:pvp:not a room\"}\n"
        "{\"time\":5,\"message\":\"Di:1HGE15Z:pvp:k7m2qx\"}\n";
    const std::vector<AnnouncedHost> hosts = parse_announced_hosts(body);
    // A bad room does not cost the host its entry: four lines must give four hosts. Stops here
    // otherwise, since the lines below index up to 3.
    ASSERT_EQ(hosts.size(), 4u);
    EXPECT_EQ(hosts[0].name, "Ann");
    EXPECT_EQ(hosts[0].room, "K7M2QX");
    EXPECT_EQ(hosts[1].room, "");
    EXPECT_EQ(hosts[2].room, "") << "a fourth part that is no room code is left out";
    EXPECT_EQ(hosts[3].room, "") << "announced codes are taken exactly as the relay gives them";
    EXPECT_EQ(announcement_text("Ann", "1HGE15W"), "Ann:1HGE15W:pvp");
}

TEST(RelaySession, AGuestBlockedOnTheDirectWayPlaysThroughTheHostsRoom) {
    // Declared before the peers, so it is destroyed after them and still runs while they shut
    // down.
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    GameServer host(relay_test::peer_options_via_relay(relay.port()));
    ASSERT_TRUE(host.start());
    // The room is opened in the background after start, so its code has to be waited for.
    ASSERT_TRUE(eventually([&] { return !host.relay_code().empty(); })) << host.relay_problem();
    // Copied now, because the host clears its code once a guest is in.
    const std::string room = host.relay_code();

    GameClient guest(relay_test::peer_options_via_relay(relay.port()));
    // The direct way is blocked: nothing listens where the guest looks.
    EXPECT_FALSE(guest.connect("127.0.0.1"));
    ASSERT_TRUE(guest.connect_via_relay(room)) << guest.status();
    EXPECT_TRUE(guest.via_relay());
    // Sent before waiting for the host: a guest counts as connected there once it has spoken, not
    // when it joins the room.
    guest.send_data({{"type", "party_join"}, {"name", "Guest"}});

    ASSERT_TRUE(eventually([&] { return host.connected(); }));
    EXPECT_TRUE(host.via_relay());
    EXPECT_EQ(host.relay_code(), "") << "the room is in use, nobody else may join it";
    std::optional<json> join;
    // The assignment inside the check keeps the message: get_message hands it out once, and a
    // second call could not bring it back.
    ASSERT_TRUE(eventually([&] { return (join = host.get_message()).has_value(); }));
    EXPECT_EQ(join->value("name", ""), "Guest");

    // Both ways, as over a direct connection.
    host.send_state({{"type", "state"}, {"tick", 7}});
    std::optional<json> state;
    ASSERT_TRUE(eventually([&] { return (state = guest.get_state()).has_value(); }));
    EXPECT_EQ(state->value("tick", 0), 7);
    guest.send_input({{"type", "input"}, {"keys", json::array()}});
    // The empty default lets the check fail quietly until the first input has arrived.
    ASSERT_TRUE(eventually([&] { return host.get_client_input().value("type", "") == "input"; }));

    // The host leaves: the guest loses the connection as it would directly.
    host.stop();
    EXPECT_TRUE(eventually([&] { return !guest.connected(); }));
}

TEST(RelaySession, AGuestAtTheDoorClosesTheRoomAndASilentOneGetsANewRoomOpened) {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    PeerOptions options = relay_test::peer_options_via_relay(relay.port());
    // Half a second, so the silent guest is dropped well within the ten seconds that eventually
    // allows.
    options.first_message_timeout = 0.5;
    GameServer host(options);
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(eventually([&] { return !host.relay_code().empty(); }));
    const std::string first_room = host.relay_code();

    // Someone joins the room and says nothing: the door lets it go, and a
    // fresh room takes the old one's place on the screen.
    RelayRoomLink silent = relay_join_room("127.0.0.1", relay.port(), first_room, 5);
    ASSERT_TRUE(silent.ok()) << silent.error;
    // Waits for a code that is both present and different: the old one may still show at first,
    // and there may be none for a moment in between.
    ASSERT_TRUE(eventually([&] { return !host.relay_code().empty() && host.relay_code() != first_room; }));
    EXPECT_FALSE(host.connected());

    // The real guest comes straight to the port: the relay room is given up.
    const std::string second_room = host.relay_code();
    GameClient guest(PeerOptions::on_port(host.port()));
    ASSERT_TRUE(guest.connect("127.0.0.1"));
    guest.send_data({{"type", "party_join"}, {"name", "Direct"}});
    ASSERT_TRUE(eventually([&] { return host.connected(); }));
    EXPECT_FALSE(host.via_relay());
    EXPECT_FALSE(guest.via_relay());
    EXPECT_TRUE(eventually([&] { return host.relay_code().empty(); }));
    // The host clearing its code does not prove that the relay has closed the room, so a join is
    // tried until it is refused. The exact text matters, as a failed connection would also be not
    // ok.
    EXPECT_TRUE(eventually([&] {
        RelayRoomLink again = relay_join_room("127.0.0.1", relay.port(), second_room, 5);
        return !again.ok() && again.error == "no such room";
    })) << "the room closed once the guest came directly";
}

TEST(RelaySession, AnUnreachableRelayLeavesTheDirectWayAndSaysWhy) {
    // Nothing listens on this port, so the connection to the relay fails while the host's own port
    // works as usual.
    GameServer host(relay_test::peer_options_via_relay(lobby_test::unused_port()));
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(eventually([&] { return !host.relay_problem().empty(); }));
    EXPECT_EQ(host.relay_code(), "");
    // rfind with position 0 tests for a prefix; the rest of the message may vary.
    EXPECT_EQ(host.relay_problem().rfind("Cannot reach the relay", 0), 0u) << host.relay_problem();
    GameClient guest(PeerOptions::on_port(host.port()));
    ASSERT_TRUE(guest.connect("127.0.0.1"));
    guest.send_data({{"type", "party_join"}, {"name", "Direct"}});
    EXPECT_TRUE(eventually([&] { return host.connected(); }));

    GameClient lost(relay_test::peer_options_via_relay(lobby_test::unused_port()));
    // The client reports failure from the call itself, so there is nothing to wait for. Its status
    // carries the same words as the host's, after "Failed: ".
    EXPECT_FALSE(lost.connect_via_relay("K7M2QX"));
    EXPECT_EQ(lost.status().rfind("Failed: Cannot reach the relay", 0), 0u) << lost.status();
}

}  // namespace
