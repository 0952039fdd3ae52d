// The game's helper for the relay against the real relay process: a host and
// a guest meet by a room code, and from then on the host's own code treats
// the link as an accepted guest and the guest's as its host connection.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/framing.h"
#include "net/guest_gate.h"
#include "net/relay_link.h"
#include "relay_test_support.h"

namespace {

using nlohmann::json;
using relay_test::RelayProcess;

// The tidied form is the one the relay hands out: capitals and digits with no separators. Spaces
// and the dash are dropped wherever they stand, small letters are raised, and empty input gives
// empty output rather than a failure.
TEST(RelayLink, TypedCodesAreTidied) {
    EXPECT_EQ(tidy_room_code(" k7m-2qx "), "K7M2QX");
    EXPECT_EQ(tidy_room_code("K7M 2QX"), "K7M2QX");
    EXPECT_EQ(tidy_room_code(""), "");
}

TEST(RelayLink, HostAndGuestMeetAndPlayAsOverADirectConnection) {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    RelayRoomLink host = relay_open_room("127.0.0.1", relay.port(), 5);
    ASSERT_TRUE(host.ok()) << host.error;
    ASSERT_EQ(host.code.size(), 6u);
    std::string error;
    // Nobody has joined yet, so a short wait has to end as still_waiting and leave the socket
    // usable: the same socket is waited on again once the guest is in.
    EXPECT_EQ(relay_wait_for_guest(*host.socket, 0.2, error), RelayWait::still_waiting);

    std::string typed = host.code;
    // Spoils the code the way a player might type it, K7M2QX becoming " k7m-2qx", so the join only
    // works if relay_join_room tidies it first. The cast to unsigned char is needed because
    // std::tolower is undefined for negative values.
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    RelayRoomLink guest = relay_join_room("127.0.0.1", relay.port(), " " + typed.substr(0, 3) + "-" + typed.substr(3),
                                          5);
    ASSERT_TRUE(guest.ok()) << guest.error;
    EXPECT_EQ(guest.code, host.code);
    ASSERT_EQ(relay_wait_for_guest(*host.socket, 5, error), RelayWait::guest_joined) << error;

    // The host's door takes the relay link like any accepted connection: the
    // guest's opening message makes it the guest.
    std::string listen_error;
    // gate.step() wants a listener, but nobody connects to this one, so a chosen guest can only be
    // the relay link given to gate.add().
    auto listener = tcp_listen(0, 1, listen_error, true);
    ASSERT_TRUE(listener) << listen_error;
    GuestGate gate(5);
    gate.add(host.socket);
    ASSERT_TRUE(send_msg(*guest.socket, {{"type", "party_join"}, {"name", "Guest"}}));
    std::optional<GuestGate::Guest> chosen;
    // One step may end without a choice, so steps repeat until the opening message has come
    // through; the bound of 50 makes a gate that never chooses a failure instead of a hang.
    for (int i = 0; i < 50 && !chosen; ++i) {
        bool listener_ready = false;
        chosen = gate.step(*listener, 0.1, listener_ready);
    }
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->type, "party_join");
    EXPECT_EQ(chosen->first_message.value("name", ""), "Guest");

    ASSERT_TRUE(send_msg(*chosen->socket, {{"type", "start"}, {"pvp", true}}));
    const RecvResult start = recv_msg(*guest.socket);
    ASSERT_TRUE(start.is_message());
    EXPECT_EQ(start.message, json({{"type", "start"}, {"pvp", true}}));

    // The host goes: the guest's next read fails as a lost connection does.
    chosen->socket->shutdown();
    // The end has to travel through the relay, so a read may time out first. A timeout only means
    // nothing has come yet and is tried again; a message or a failure ends the loop, and only a
    // failure passes.
    RecvResult after = recv_msg(*guest.socket);
    while (after.is_timeout()) after = recv_msg(*guest.socket);
    EXPECT_TRUE(after.is_failure());
}

TEST(RelayLink, RefusalsComeBackAsReasons) {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    RelayRoomLink unknown = relay_join_room("127.0.0.1", relay.port(), "ZZZZZZ", 5);
    EXPECT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error, "no such room");
    RelayRoomLink bad = relay_join_room("127.0.0.1", relay.port(), "not a code", 5);
    EXPECT_EQ(bad.error, "bad room code");

    RelayRoomLink host = relay_open_room("127.0.0.1", relay.port(), 5);
    ASSERT_TRUE(host.ok());
    // first must stay in scope: letting its connection go would end the room, and second would
    // then hear "no such room" instead.
    RelayRoomLink first = relay_join_room("127.0.0.1", relay.port(), host.code, 5);
    ASSERT_TRUE(first.ok());
    RelayRoomLink second = relay_join_room("127.0.0.1", relay.port(), host.code, 5);
    EXPECT_EQ(second.error, "room is full");

    RelayRoomLink nowhere = relay_open_room("127.0.0.1", lobby_test::unused_port(), 2);
    EXPECT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error.rfind("Cannot reach the relay", 0), 0u) << nowhere.error;
}

TEST(RelayLink, AWaitingHostLearnsWhenItsRoomCloses) {
    RelayProcess relay({"--idle-seconds", "1"});
    ASSERT_TRUE(relay.started());
    RelayRoomLink host = relay_open_room("127.0.0.1", relay.port(), 5);
    ASSERT_TRUE(host.ok());
    std::string error;
    RelayWait w = RelayWait::still_waiting;
    for (int i = 0; i < 10 && w == RelayWait::still_waiting; ++i) w = relay_wait_for_guest(*host.socket, 1, error);
    EXPECT_EQ(w, RelayWait::closed);
    EXPECT_FALSE(error.empty());
}

TEST(RelayLink, ASilentRelayIsNotWaitedForForever) {
    // Something listening that never answers.
    std::string error;
    auto listener = tcp_listen(0, 4, error, true);
    ASSERT_TRUE(listener);
    // The system completes the connection from the listener's backlog without an accept, so
    // connecting succeeds and it is the wait for an answer that runs out after half a second.
    RelayRoomLink link = relay_open_room("127.0.0.1", listener->local_port(), 0.5);
    EXPECT_FALSE(link.ok());
    EXPECT_EQ(link.error, "The relay did not answer");
}

TEST(RelayLink, AStrangeRelaysAnswersAreNeitherShownNorKeptAsTheyStand) {
    // Whatever sits at the relay's address is another machine: its room code
    // goes on the screen and its refusals into the player's status line.
    struct Case {
        json answer;
        bool opens;
        std::string error;
    };
    // Room codes from a relay must already be in their exact form; unlike typed ones they are not
    // tidied, so k7m2qx is turned away. A refusal's text is passed on only when short and plain;
    // otherwise "refused" stands in for it.
    const Case cases[] = {
        {{{"relay", "room"}, {"room", "K7M2QX"}}, true, ""},
        {{{"relay", "room"}, {"room", std::string(100000, 'A')}}, false, "Unexpected answer from the relay"},
        {{{"relay", "room"}, {"room", "k7m2qx"}}, false, "Unexpected answer from the relay"},
        {{{"relay", "room"}, {"room", "K7M-2QX"}}, false, "Unexpected answer from the relay"},
        {{{"relay", "room"}, {"room", 7}}, false, "Unexpected answer from the relay"},
        {{{"relay", "error"}, {"error", "relay full, try later"}}, false, "relay full, try later"},
        {{{"relay", "error"}, {"error", std::string(5000, 'x')}}, false, "refused"},
        {{{"relay", "error"}, {"error", "bad\u202Eroom"}}, false, "refused"},
        {{{"relay", "error"}, {"error", "line\nbreak"}}, false, "refused"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto listener = tcp_listen(0, 4, error, true);
        ASSERT_TRUE(listener) << error;
        // relay_open_room blocks until it is answered, so the fake relay needs its own thread. It
        // uses listener and c by reference, hence the join before either goes.
        std::thread fake([&] {
            std::shared_ptr<TcpSocket> s;
            if (listener->accept_within(5, s) != TcpSocket::AcceptStatus::accepted) return;
            s->set_read_timeout(5);
            // Takes the request off the socket before answering: closing with unread bytes can
            // reset a TCP connection and lose the answer.
            recv_msg(*s);
            send_msg(*s, c.answer);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        RelayRoomLink link = relay_open_room("127.0.0.1", listener->local_port(), 5);
        fake.join();
        EXPECT_EQ(link.ok(), c.opens) << c.answer.dump().substr(0, 80);
        EXPECT_EQ(link.error, c.error) << c.answer.dump().substr(0, 80);
        if (!c.opens) {
            EXPECT_EQ(link.code, "");
        }
    }
}

}  // namespace
