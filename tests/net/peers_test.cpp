// The host and guest peers over real loopback connections: joining, the
// routing of every message of a session, one-shot flags, the party queue,
// hostile input and the connection's life cycle.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/game_app.h"
#include "platform/program_values.h"
#include "net/join_code.h"
#include "net/message_fields.h"
#include "net_test_util.h"
#include "platform/headless_host.h"

using nlohmann::json;

namespace {

// Plays a GameServer and a GameClient against each other over loopback sockets and checks what
// each makes of the other's messages. A test either joins the two with connect_pair or puts a
// hand-written socket in the guest's place with raw_guest, for bytes a real peer would not send.
// Messages arrive some time after they are sent, so a result is read after wait_until has seen it,
// or after host_sync or guest_sync has seen a marker sent behind everything else. Those two keep
// the party messages they pass in host_queue and guest_queue, which tests then compare.
// connect_pair must come before either sync, since both use host and guest.
class Peers : public ::testing::Test {
protected:
    // A host and a guest that has joined as a guest does: "party_join" first.
    // The opening message reaches the host's queue like any other; it is
    // taken here so that tests start from an empty queue.
    void connect_pair(double read_timeout = NET_READ_TIMEOUT) {
        // Port 0 lets the system pick a free port, which the guest then reads from host->port(),
        // so tests do not collide over a fixed number. Assigning here also drops a host left by an
        // earlier call, so a test may call connect_pair again for a fresh pair.
        host = std::make_unique<GameServer>(test_options(0, read_timeout));
        ASSERT_TRUE(host->start()) << host->status();
        guest = std::make_unique<GameClient>(test_options(host->port(), read_timeout));
        ASSERT_TRUE(guest->connect("127.0.0.1")) << guest->status();
        const json opening = {{"type", "party_join"}, {"name", "Guest"}};
        guest->send_data(opening);
        // A connection alone does not make the host report connected; the opening message does.
        // Waiting here before sending it would run out of time.
        ASSERT_TRUE(wait_until([&] { return host->connected(); }));
        std::optional<json> first;
        // The assignment inside the condition keeps the message that ended the wait, so that it
        // can be compared next. A plain check would take it off the queue and lose it.
        ASSERT_TRUE(wait_until([&] { return bool(first = host->get_message()); }));
        ASSERT_EQ(*first, opening);
    }

    // A raw connection to the host, standing in for a hostile or broken guest.
    // It opens as a guest found by matchmaking would (with "sprites"), so the
    // host takes it as its guest.
    std::shared_ptr<TcpSocket> raw_guest(const json& opening = {{"type", "sprites"}, {"name", "Raw"}}) {
        // This helper returns a socket, so it uses EXPECT: a fatal ASSERT needs a function
        // returning void. On failure to connect it returns null, which is why callers assert the
        // result before using it. The host must already be started.
        std::string err;
        auto s = tcp_connect("127.0.0.1", host->port(), 3.0, err);
        EXPECT_TRUE(s) << err;
        if (!s) return s;
        EXPECT_TRUE(write_raw(*s, encode_frame(opening)));
        EXPECT_TRUE(wait_until([&] { return host->connected(); }));
        // Puts a bound on later reads, so that a test waiting for the host to close its side does
        // not block for good.
        s->set_read_timeout(3.0);
        return s;
    }

    // Waits until everything sent so far has been routed: a party message sent
    // last comes out of the queue last. Party messages taken on the way are
    // kept, in order, in host_queue / guest_queue.
    void host_sync() {
        // The marker's type begins with "party_", so the host queues it as it does other party
        // messages. It travels behind everything sent before it on the same connection, so once it
        // comes out, the earlier messages have reached their fields as well.
        guest->send_data({{"type", "party_sync"}});
        ASSERT_TRUE(wait_until([&] {
            // Each poll drains what is there and stops at the marker. The marker is not kept, so
            // the size of host_queue counts real messages alone. An empty queue gives false, and
            // wait_until tries again.
            while (auto m = host->get_message()) {
                if ((*m)["type"] == "party_sync") return true;
                host_queue.push_back(*m);
            }
            return false;
        }));
    }
    void guest_sync() {
        // The same marker in the other direction. It also covers states sent earlier with
        // send_state, since these go to the same guest ahead of it.
        host->send_to_client({{"type", "party_sync"}});
        ASSERT_TRUE(wait_until([&] {
            while (auto m = guest->get_message()) {
                if ((*m)["type"] == "party_sync") return true;
                guest_queue.push_back(*m);
            }
            return false;
        }));
    }

    // These grow over all syncs of a test and are not cleared between them, so a size check after
    // a second sync counts the messages of the first one too.
    std::vector<json> host_queue, guest_queue;
    // Members are destroyed in reverse order, so at the end of a test the guest goes first and the
    // host after it.
    std::unique_ptr<GameServer> host;
    std::unique_ptr<GameClient> guest;
};

// True when the far end has closed the connection (or reset it).
bool sees_close(TcpSocket& s) {
    // Reads one byte to learn the state of the connection. A byte that does arrive is used up and
    // gives false, so this suits a socket on which no data is expected. A reset shows up as an
    // error, not as an orderly close, and counts the same.
    char b;
    std::size_t got = 0;
    auto st = s.read_some(&b, 1, got);
    return st == TcpSocket::ReadStatus::closed || st == TcpSocket::ReadStatus::error;
}

TEST_F(Peers, GuestJoinsByJoinCode) {
    host = std::make_unique<GameServer>(test_options());
    EXPECT_EQ(host->status(), "Starting...");
    ASSERT_TRUE(host->start());
    EXPECT_TRUE(host->running());
    EXPECT_FALSE(host->connected());
    EXPECT_EQ(host->status(), "Waiting for player on " + host->ip() + ":" + std::to_string(host->port()));
    EXPECT_EQ(host->display_ip(), host->ip());  // no public address without UPnP

    guest = std::make_unique<GameClient>(test_options(host->port()));
    EXPECT_EQ(guest->status(), "Not connected");
    EXPECT_EQ(guest->host_address(), "???");
    const std::string code = ip_to_code("127.0.0.1");
    // The literal pins the code itself. The round trip below would still pass if both conversions
    // changed together.
    EXPECT_EQ(code, "Z8KFLT");
    ASSERT_TRUE(guest->connect(code_to_ip(code)));
    EXPECT_TRUE(guest->connected());
    EXPECT_TRUE(guest->running());
    EXPECT_EQ(guest->status(), "Connected to 127.0.0.1");
    EXPECT_EQ(guest->host_address(), "127.0.0.1");
    // The host takes a connection as its guest once it has spoken as one.
    sleep_s(0.2);
    // That something does not happen cannot be waited for, so the fixed pause above gives the host
    // time to accept the connection before this check.
    EXPECT_FALSE(host->connected());
    guest->send_data({{"type", "party_join"}, {"name", "Guesty"}});
    ASSERT_TRUE(wait_until([&] { return host->connected(); }));
    // rfind with position 0 matches at the start of the text alone, so this is a prefix test; what
    // follows the last colon is left open.
    EXPECT_EQ(host->status().rfind("Connected: 127.0.0.1:", 0), 0u) << host->status();
}

TEST_F(Peers, AMusicBoxAskedForInOneInputIsKeptThoughAnotherInputFollowsBeforeTheStep) {
    connect_pair();
    EXPECT_FALSE(host->get_music_box_request());
    // The guest's throw is in one input only; the next one arrives in the same host frame.
    guest->send_input({{"type", "input"}, {"dx", 1}, {"dy", 0}, {"f", 0.5}, {"sh", true}, {"mb", true}, {"seq", 7}});
    guest->send_input({{"type", "input"}, {"dx", 0}, {"dy", 0}, {"f", 0.5}, {"sh", true}, {"mb", false}, {"seq", 8}});
    // Sent last as a marker: messages of one connection are handled in order, so once client_ready
    // is true both inputs have been taken in.
    guest->send_data({{"type", "ready"}});
    ASSERT_TRUE(wait_until([&] { return host->client_ready(); }));
    EXPECT_EQ(host->get_client_input()["seq"], 8) << "the newest input is the one that moves the fighter";
    // The request came with input 7, while the stored input is already number 8 with "mb" false.
    // The host must therefore remember the request apart from the input, or the throw would be
    // lost.
    EXPECT_TRUE(host->get_music_box_request());
    EXPECT_FALSE(host->get_music_box_request()) << "one throw asked for, one taken";
    // Inputs without a throw ask for none.
    guest->send_input({{"type", "input"}, {"dx", 0}, {"dy", 0}, {"f", 0.5}, {"mb", false}, {"seq", 9}});
    // The default of 0 keeps the poll valid if the input has no "seq"; the wait ends when number 9
    // has replaced number 8.
    ASSERT_TRUE(wait_until([&] { return host->get_client_input().value("seq", 0) == 9; }));
    EXPECT_FALSE(host->get_music_box_request());
}

TEST_F(Peers, HostRoutesEveryGuestMessage) {
    connect_pair();
    // Before anything arrives.
    EXPECT_EQ(host->get_client_input(), json::object());
    EXPECT_EQ(host->client_sprites(), json::object());
    // The party_join of connect_pair carried the name "Guest", yet the name is still empty:
    // joining does not fill this field, a "sprites" message does.
    EXPECT_EQ(host->client_name(), "");
    EXPECT_FALSE(host->client_ready());
    EXPECT_FALSE(host->get_client_trade_offer());

    const json bundle = {{"char", "iVBORw0KGgo="}, {"proj", ""}, {"scripts", {{"ON HIT", "Heal"}}}};
    guest->send_data({{"type", "party_join"}, {"name", "Guesty"}, {"sprites", bundle}});
    guest->send_data({{"type", "sprites"}, {"name", "Guesty"}, {"sprites", bundle}});
    guest->send_data({{"type", "ready"}});
    guest->send_data({{"type", "trade_offer"}, {"sprites", bundle}});
    guest->send_input({{"type", "input"}, {"dx", 1}, {"dy", 0}, {"f", 0.5}, {"sh", true}, {"su", false}, {"hy", false}, {"mb", false}});
    // Every field after the type differs from the input before it, for example "dx" 1 against -1
    // and "f" 0.5 against 2.0, so a host that merged the two or kept the older one would fail the
    // comparison below.
    guest->send_input({{"type", "input"}, {"dx", -1}, {"dy", 1}, {"f", 2.0}, {"sh", false}, {"su", true}, {"hy", true}, {"mb", true}});
    guest->send_data({{"type", "pause_request"}, {"val", true}});
    guest->send_data({{"type", "resume_request"}});
    // This raises a flag and leaves the connection open; the messages sent after it still have to
    // arrive for the sync to succeed.
    guest->send_data({{"type", "disconnect"}});
    // Messages a host does not take: no field changes, nothing queued.
    guest->send_data({{"type", "state"}, {"p0", nullptr}});
    guest->send_data({{"type", "start"}, {"pvp", true}});
    guest->send_data({{"type", "pause"}, {"val", true}});
    guest->send_data({{"type", "trade_execute"}, {"sprites", bundle}});
    guest->send_data({{"type", "no_such_type"}});

    host_sync();
    // connect_pair has already taken the opening party_join and the marker is not kept, so the one
    // entry is the party_join sent above. Its sprites stay inside the queued message.
    ASSERT_EQ(host_queue.size(), 1u);
    EXPECT_EQ(host_queue[0], (json{{"type", "party_join"}, {"name", "Guesty"}, {"sprites", bundle}}));

    EXPECT_EQ(host->client_sprites(), bundle);
    EXPECT_EQ(host->client_name(), "Guesty");
    EXPECT_TRUE(host->client_ready());
    ASSERT_TRUE(host->get_client_trade_offer());
    EXPECT_EQ(*host->get_client_trade_offer(), bundle);
    EXPECT_TRUE(host->get_client_trade_offer()) << "reading the offer does not clear it";
    // Only the latest input survives, whole.
    EXPECT_EQ(host->get_client_input(),
              (json{{"type", "input"}, {"dx", -1}, {"dy", 1}, {"f", 2.0}, {"sh", false}, {"su", true}, {"hy", true}, {"mb", true}}));
    EXPECT_EQ(host->get_client_input()["dx"], -1) << "reading the input does not clear it";
    EXPECT_TRUE(host->get_pause_request());
    EXPECT_TRUE(host->get_resume_request());
    EXPECT_TRUE(host->get_disconnect_request());

    guest->send_data({{"type", "trade_cancel"}});
    host_sync();
    EXPECT_FALSE(host->get_client_trade_offer());
    // An offer is made again so that the host's own clear has something to remove; the guest's
    // cancel has just emptied the field.
    guest->send_data({{"type", "trade_offer"}, {"sprites", bundle}});
    host_sync();
    host->clear_client_trade_offer();
    EXPECT_FALSE(host->get_client_trade_offer());
    // A later "sprites" replaces the earlier one; the name has a default.
    guest->send_data({{"type", "sprites"}, {"sprites", {{"char", "x"}}}});
    host_sync();
    EXPECT_EQ(host->client_sprites(), (json{{"char", "x"}}));
    // The message had no name, and the earlier "Guesty" is not kept. Each "sprites" message sets
    // both fields afresh, so the old "proj" and "scripts" entries are gone as well.
    EXPECT_EQ(host->client_name(), "Player 2");
    EXPECT_TRUE(host->client_ready()) << "ready is never cleared by the peer";
}

TEST_F(Peers, GuestRoutesEveryHostMessage) {
    connect_pair();
    EXPECT_FALSE(guest->get_state());
    EXPECT_FALSE(guest->host_ready());
    EXPECT_FALSE(guest->pvp_mode());
    EXPECT_FALSE(guest->pause_state());
    EXPECT_FALSE(guest->disconnect_requested());
    EXPECT_FALSE(guest->check_trade_executed());
    EXPECT_EQ(guest->host_sprites(), json::object());

    const json bundle = {{"char", "AAAA"}, {"equipped_items", {"crown"}}};
    const json state1 = {{"type", "state"}, {"p0", {{"x", 1.0}}}, {"p1", nullptr}, {"bots", json::array()}, {"projs", json::array()}};
    const json state2 = {{"type", "state"}, {"p0", {{"x", 2.0}}}, {"p1", {{"x", 3.0}}}, {"bots", {{{"bid", 0}}}}, {"projs", json::array()}};
    // The modes 2, 3 and 4 differ so that a swapped or overwritten queue entry would show in the
    // comparisons below.
    host->send_to_client({{"type", "party_welcome"}, {"name", "Hosty"}, {"sprites", bundle}, {"mode", 2}});
    host->send_to_client({{"type", "party_mode"}, {"mode", 3}});
    host->send_to_client({{"type", "party_start"}, {"mode", 4}});
    host->send_to_client({{"type", "sprites"}, {"name", "Hosty"}, {"sprites", bundle}});
    host->send_to_client({{"type", "start"}, {"pvp", true}});
    host->send_to_client({{"type", "trade_offer"}, {"sprites", bundle}});
    host->send_to_client({{"type", "trade_execute"}, {"sprites", bundle}});
    host->send_to_client({{"type", "pause"}, {"val", true}});
    host->send_state(state1);
    host->send_state(state2);
    // As on the host, this sets a flag and does not end the session: the messages after it, the
    // marker among them, still get through.
    host->send_to_client({{"type", "disconnect"}});
    // Messages a guest does not take.
    host->send_to_client({{"type", "input"}, {"dx", 1}});
    host->send_to_client({{"type", "ready"}});
    host->send_to_client({{"type", "pause_request"}, {"val", true}});
    guest_sync();

    // Party messages, queued in the order sent, whole.
    ASSERT_EQ(guest_queue.size(), 3u);
    EXPECT_EQ(guest_queue[0], (json{{"type", "party_welcome"}, {"name", "Hosty"}, {"sprites", bundle}, {"mode", 2}}));
    EXPECT_EQ(guest_queue[1], (json{{"type", "party_mode"}, {"mode", 3}}));
    EXPECT_EQ(guest_queue[2], (json{{"type", "party_start"}, {"mode", 4}}));
    EXPECT_FALSE(guest->get_message());

    EXPECT_EQ(guest->host_sprites(), bundle);
    EXPECT_EQ(guest->host_name(), "Hosty");
    EXPECT_TRUE(guest->host_ready());
    EXPECT_TRUE(guest->pvp_mode());
    // The offer is still there although trade_execute came after it. Executing a trade does not
    // clear it; the trade_cancel further down does.
    EXPECT_EQ(*guest->get_host_trade_offer(), bundle);
    EXPECT_TRUE(guest->check_trade_executed());
    EXPECT_FALSE(guest->check_trade_executed()) << "trade executed is one-shot";
    // Unlike the one-shot flags this is a lasting state. It stays true until a "pause" message
    // sets it otherwise.
    EXPECT_TRUE(guest->pause_state());
    EXPECT_TRUE(guest->disconnect_requested());
    // Two states between two reads: only the newer, then nothing.
    auto s = guest->get_state();
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, state2);
    EXPECT_FALSE(guest->get_state());

    // The frame loop clears host_ready; "start" without "pvp" means co-op.
    guest->set_host_ready(false);
    host->send_to_client({{"type", "start"}});
    host->send_to_client({{"type", "pause"}});
    host->send_to_client({{"type", "trade_cancel"}});
    // A "sprites" message with neither field resets both: the map becomes empty and the name falls
    // back to "Host".
    host->send_to_client({{"type", "sprites"}});
    guest_sync();
    EXPECT_TRUE(guest->host_ready());
    EXPECT_FALSE(guest->pvp_mode());
    EXPECT_FALSE(guest->pause_state());
    EXPECT_FALSE(guest->get_host_trade_offer());
    EXPECT_EQ(guest->host_sprites(), json::object());
    EXPECT_EQ(guest->host_name(), "Host");
    guest->set_pvp_mode(true);  // matchmaking decides the mode itself
    EXPECT_TRUE(guest->pvp_mode());
}

TEST_F(Peers, OneShotRequestsAreTakenOncePerArrival) {
    connect_pair();
    guest->send_data({{"type", "pause_request"}, {"val", true}});
    // Sent twice before the host reads, to show that a request is a flag and not a count.
    guest->send_data({{"type", "pause_request"}, {"val", true}});
    host_sync();
    EXPECT_TRUE(host->get_pause_request());
    EXPECT_FALSE(host->get_pause_request()) << "two requests between reads count once";
    EXPECT_FALSE(host->get_resume_request());
    EXPECT_FALSE(host->get_disconnect_request());

    // Taking the flag must not block later ones: a request that arrives after the read raises it
    // again.
    guest->send_data({{"type", "pause_request"}, {"val", true}});
    host_sync();
    EXPECT_TRUE(host->get_pause_request());
    EXPECT_FALSE(host->get_pause_request());
}

TEST_F(Peers, OnlyPartyMessagesAreQueuedAndInOrder) {
    connect_pair();
    guest->send_data({{"type", "party_join"}, {"name", "A"}});
    guest->send_data({{"type", "sprites"}, {"name", "A"}});
    // A type the game need not know is queued as well, because the "party_" prefix decides and not
    // a list of names.
    guest->send_data({{"type", "party_custom"}, {"n", 1}});
    guest->send_data({{"type", "ready"}});
    guest->send_data({{"type", "party"}});  // no underscore: not a party message
    guest->send_data({{"type", "party_join"}, {"name", "B"}});
    guest->send_data({{"type", "party_end"}});
    std::vector<json> got;
    ASSERT_TRUE(wait_until([&] {
        while (auto m = host->get_message()) got.push_back(*m);
        // party_end serves as the marker here and is kept, so the four entries are the two joins,
        // party_custom and party_end.
        return !got.empty() && got.back()["type"] == "party_end";
    }));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], (json{{"type", "party_join"}, {"name", "A"}}));
    EXPECT_EQ(got[1], (json{{"type", "party_custom"}, {"n", 1}}));
    EXPECT_EQ(got[2], (json{{"type", "party_join"}, {"name", "B"}}));
    EXPECT_FALSE(host->get_message());
    // The other kinds went to their fields instead.
    EXPECT_TRUE(host->client_ready());
    // The name comes from the "sprites" message. The party_join sent later with the name "B" did
    // not change it.
    EXPECT_EQ(host->client_name(), "A");
}

TEST_F(Peers, HostSurvivesMessagesOfTheWrongShape) {
    host = std::make_unique<GameServer>(test_options());
    ASSERT_TRUE(host->start());
    auto raw = raw_guest();
    ASSERT_TRUE(raw);
    // The bodies fall into two groups. The first have no usable text under "type", or a type the
    // host does not know, and must be skipped. The later ones have a known type but fields of the
    // wrong kind, and must be taken with defaults. raw_frame frames the text as given, so shapes
    // that a peer would not build can be sent.
    for (const char* body : {
             "[1,2]", "\"text\"", "42", "null", "true", "{}", "{\"type\":5}", "{\"type\":null}",
             "{\"type\":[\"ready\"]}", "{\"type\":{\"t\":1}}", "{\"Type\":\"ready\"}", "{\"type\":\"\"}",
             "{\"type\":\"bogus\",\"x\":1}",
             "{\"type\":\"sprites\",\"sprites\":\"not a map\",\"name\":7}",
             "{\"type\":\"trade_offer\",\"sprites\":[1,2]}",
             "{\"type\":\"input\",\"dx\":\"fast\",\"sh\":\"yes\",\"f\":null}",
             "{\"type\":\"pause_request\",\"val\":\"no\"}",
             "{\"type\":\"party_join\",\"name\":[],\"sprites\":5}",
         }) {
        ASSERT_TRUE(write_raw(*raw, raw_frame(body))) << body;
    }
    // The marker is written by hand because host_sync sends through guest, which is null in this
    // test.
    write_raw(*raw, raw_frame(R"({"type":"party_sync"})"));
    std::optional<json> first;
    ASSERT_TRUE(wait_until([&] { return bool(first = host->get_message()); }));
    // The odd party message is queued as it came; the frame loop reads it with defaults.
    EXPECT_EQ((*first)["type"], "party_join");
    EXPECT_EQ(field_text(*first, "name", "Player"), "Player");
    EXPECT_EQ(field_map(*first, "sprites"), json::object());
    // The second message in the queue is the marker, so from here on the bodies above have been
    // handled and the fields can be checked.
    ASSERT_TRUE(wait_until([&] { return bool(host->get_message()); }));

    EXPECT_TRUE(host->connected());
    EXPECT_FALSE(host->client_ready());
    EXPECT_EQ(host->client_sprites(), json::object());
    // The name was the number 7 and the sprites were text, so both fall back: "Player 2" and an
    // empty map.
    EXPECT_EQ(host->client_name(), "Player 2");
    EXPECT_FALSE(host->get_client_trade_offer());
    // The arrival is what counts. The "val" sent was the text "no", and the request still stands.
    EXPECT_TRUE(host->get_pause_request());
    // The input is stored as it came, and the reader supplies the defaults: "fast" and null read
    // as 0.0, and the text "yes" reads as false instead of true.
    const json input = host->get_client_input();
    EXPECT_EQ(field_number(input, "dx", 0.0), 0.0);
    EXPECT_EQ(field_number(input, "f", 0.0), 0.0);
    EXPECT_FALSE(field_flag(input, "sh", false));

    // Still receiving.
    write_raw(*raw, raw_frame(R"({"type":"ready"})"));
    EXPECT_TRUE(wait_until([&] { return host->client_ready(); }));
    EXPECT_TRUE(host->connected());
}

TEST_F(Peers, GuestSurvivesMessagesOfTheWrongShape) {
    std::string err;
    // A bare listener plays the host, so that the test can write any bytes to a real GameClient.
    auto listener = tcp_listen(0, 1, err);
    ASSERT_TRUE(listener) << err;
    guest = std::make_unique<GameClient>(test_options(listener->local_port()));
    // This succeeds before accept_within is called, because the system completes the connection
    // while it waits in the listener's backlog.
    ASSERT_TRUE(guest->connect("127.0.0.1"));
    std::shared_ptr<TcpSocket> raw;
    ASSERT_EQ(listener->accept_within(3.0, raw), TcpSocket::AcceptStatus::accepted);
    // The list ends with party_sync, so the one message waited for below shows that the bodies
    // before it have been handled.
    for (const char* body : {
             "[{\"type\":\"start\"}]", "\"state\"", "0", "{\"type\":1.5}", "{\"type\":false}",
             "{\"type\":\"start\",\"pvp\":\"yes\"}",
             "{\"type\":\"pause\",\"val\":1}",
             "{\"type\":\"sprites\",\"sprites\":null,\"name\":{\"a\":1}}",
             "{\"type\":\"trade_offer\",\"sprites\":\"AAAA\"}",
             "{\"type\":\"state\",\"p0\":\"garbage\",\"bots\":7}",
             "{\"type\":\"party_sync\"}",
         }) {
        ASSERT_TRUE(write_raw(*raw, raw_frame(body))) << body;
    }
    ASSERT_TRUE(wait_until([&] { return bool(guest->get_message()); }));
    EXPECT_TRUE(guest->connected());
    EXPECT_TRUE(guest->host_ready());
    // The "start" was taken, since host_ready is true, but its "pvp" was the text "yes" and does
    // not count as true. The number 1 as "val" of "pause" is refused in the same way.
    EXPECT_FALSE(guest->pvp_mode());
    EXPECT_FALSE(guest->pause_state());
    EXPECT_EQ(guest->host_sprites(), json::object());
    EXPECT_EQ(guest->host_name(), "Host");
    EXPECT_FALSE(guest->get_host_trade_offer());
    auto s = guest->get_state();
    ASSERT_TRUE(s);  // stored whole; the match reads what it can
    EXPECT_EQ((*s)["bots"], 7);
}

TEST_F(Peers, BrokenFramesEndTheConnection) {
    // Just the length is sent, one byte over the limit, with no body behind it. The host has to
    // refuse on the announced size, without waiting for the bytes.
    const std::string too_big = prefix_of(MAX_MESSAGE_BYTES + 1);
    const std::string garbage = raw_frame("this is not json");
    // The body alone is 35 bytes long, so the first 15 bytes of the frame end inside it.
    const std::string half = raw_frame(R"({"type":"ready","pad":"0123456789"})").substr(0, 15);
    // The brackets are never closed, so the text is not valid JSON, and a parser that recursed
    // once per bracket would go 100000 levels deep before finding out.
    const std::string deep = raw_frame(std::string(100000, '['));
    // Pointers are used so that the loop can recognise the half frame by its address and treat it
    // differently.
    for (const std::string* bytes : {&too_big, &garbage, &half, &deep}) {
        // A host serves one guest in its life, so each case needs a new one.
        host = std::make_unique<GameServer>(test_options());
        ASSERT_TRUE(host->start());
        auto raw = raw_guest();
        ASSERT_TRUE(raw);
        write_raw(*raw, *bytes);
        // Without this the host would keep waiting for the rest of the frame until its time limit
        // for an unfinished frame.
        if (bytes == &half) raw->shutdown();  // the guest goes away mid-frame
        EXPECT_TRUE(wait_until([&] { return !host->connected(); }));
        EXPECT_EQ(host->status(), "Client disconnected");
        // Losing the guest does not stop the host; running stays true until stop() is called.
        EXPECT_TRUE(host->running());
        EXPECT_TRUE(sees_close(*raw)) << "the host ends its side too";
        EXPECT_FALSE(host->client_ready());
    }
}

TEST_F(Peers, ExactlyOneMillionBytesIsAcceptedByTheHost) {
    host = std::make_unique<GameServer>(test_options());
    ASSERT_TRUE(host->start());
    auto raw = raw_guest();
    ASSERT_TRUE(raw);
    // The other side of the limit: a body of exactly MAX_MESSAGE_BYTES is taken, while an
    // announced length one byte greater ends the connection. Waiting for the name shows that the
    // body was parsed and routed as well.
    write_raw(*raw, raw_frame(padded_body("sprites", MAX_MESSAGE_BYTES)));
    EXPECT_TRUE(wait_until([&] { return host->client_name() == "big"; }));
    EXPECT_TRUE(host->connected());
}

TEST_F(Peers, SilenceLongerThanTheReadTimeOutKeepsTheConnection) {
    // With a time-out of 0.15 s, the pause of one second spans more than six of them, so running
    // out of time on a read must not count as losing the peer.
    connect_pair(0.15);
    sleep_s(1.0);
    EXPECT_TRUE(host->connected());
    EXPECT_TRUE(guest->connected());
    // The connected flags could be out of date, so a message in each direction shows that both
    // sides still receive.
    guest->send_data({{"type", "ready"}});
    EXPECT_TRUE(wait_until([&] { return host->client_ready(); }));
    host->send_to_client({{"type", "pause"}, {"val", true}});
    EXPECT_TRUE(wait_until([&] { return guest->pause_state(); }));
}

TEST_F(Peers, FrameSplitAcrossReadTimeOutsReachesTheHost) {
    host = std::make_unique<GameServer>(test_options(0, 0.1));
    ASSERT_TRUE(host->start());
    auto raw = raw_guest();
    ASSERT_TRUE(raw);
    const std::string frame = encode_frame(json{{"type", "sprites"}, {"name", "Slow"}, {"sprites", {{"char", "QQ"}}}});
    // The frame goes out as bytes 0 to 1, then 2 to 11, then the rest, with 0.4 s between the
    // parts, which is four read time-outs. The host must keep the bytes it already has across each
    // of them; if it dropped them, it would take bytes from the middle of the frame for the start
    // of a new one.
    write_raw(*raw, frame.substr(0, 2));
    sleep_s(0.4);
    write_raw(*raw, frame.substr(2, 10));
    sleep_s(0.4);
    write_raw(*raw, frame.substr(12));
    EXPECT_TRUE(wait_until([&] { return host->client_name() == "Slow"; }));
    EXPECT_TRUE(host->connected());
}

TEST_F(Peers, HostServesExactlyOneGuest) {
    connect_pair();
    // A second guest is refused at once, not left waiting.
    GameClient second(test_options(host->port()));
    const auto t0 = std::chrono::steady_clock::now();
    // Either outcome is allowed: the system may complete the connection before the host turns it
    // away, or the attempt may fail outright. In both cases the second guest must know within two
    // seconds.
    bool joined = second.connect("127.0.0.1");
    if (joined) {
        EXPECT_TRUE(wait_until([&] { return !second.connected(); }, 2.0)) << "second guest left hanging";
    } else {
        EXPECT_EQ(second.status().rfind("Failed: ", 0), 0u) << second.status();
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
    EXPECT_FALSE(second.connect("127.0.0.1")) << "a peer makes one attempt";

    std::string err;
    auto raw = tcp_connect("127.0.0.1", host->port(), 2.0, err);
    // A null socket means the connection was refused, which is as good as being closed at once, so
    // there is nothing more to check.
    if (raw) {
        raw->set_read_timeout(2.0);
        EXPECT_TRUE(sees_close(*raw));
    }
    // The first guest is untouched.
    EXPECT_TRUE(host->connected());
    guest->send_data({{"type", "ready"}});
    EXPECT_TRUE(wait_until([&] { return host->client_ready(); }));
    host->send_to_client({{"type", "start"}, {"pvp", true}});
    EXPECT_TRUE(wait_until([&] { return guest->host_ready(); }));

    // After the guest leaves, nobody new is accepted.
    guest->stop();
    ASSERT_TRUE(wait_until([&] { return !host->connected(); }));
    GameClient third(test_options(host->port()));
    // If the connection goes through, the guest also speaks, because a silent connection would not
    // be counted as a guest and the check below would prove nothing.
    if (third.connect("127.0.0.1")) third.send_data({{"type", "party_join"}, {"name", "Third"}});
    EXPECT_FALSE(wait_until([&] { return host->connected(); }, 0.5));
}

TEST_F(Peers, StopEndsTheOtherSide) {
    connect_pair();
    host->stop();
    EXPECT_FALSE(host->running());
    EXPECT_FALSE(host->connected());
    EXPECT_TRUE(wait_until([&] { return !guest->connected(); }));
    EXPECT_EQ(guest->status(), "Disconnected");
    EXPECT_TRUE(guest->running()) << "only stop() clears running";

    // Stopped peers are not used again; this replaces both with a new pair for the opposite
    // direction.
    connect_pair();
    guest->stop();
    EXPECT_FALSE(guest->running());
    EXPECT_FALSE(guest->connected());
    EXPECT_TRUE(wait_until([&] { return !host->connected(); }));
    EXPECT_EQ(host->status(), "Client disconnected");
}

TEST_F(Peers, StoppedHostStopsListening) {
    host = std::make_unique<GameServer>(test_options());
    ASSERT_TRUE(host->start());
    // The port was picked by the system, so it is noted now for the connection and the new host
    // tried after the stop.
    const int port = host->port();
    host->stop();
    GameClient late(test_options(port));
    EXPECT_FALSE(late.connect("127.0.0.1"));
    EXPECT_FALSE(host->connected());
    // The port is free again soon after (the accept thread lets go within its wait).
    EXPECT_TRUE(wait_until([&] {
        GameServer again(test_options(port));
        return again.start();
    }));
}

TEST_F(Peers, DroppingConnectedPeersWithoutStopIsSafe) {
    // The short time-out keeps each blocked read brief, so threads whose peer has been dropped get
    // to notice it soon.
    connect_pair(0.05);
    guest->send_data({{"type", "ready"}});
    host.reset();  // threads still hold what they use
    EXPECT_TRUE(wait_until([&] { return !guest->connected(); }));
    guest.reset();
    connect_pair(0.05);
    guest.reset();
    EXPECT_TRUE(wait_until([&] { return !host->connected(); }));
    // Leaves the threads of the dropped guest time to run on after their owner is gone, so that a
    // use of something already freed can show within this test.
    sleep_s(0.2);
}

TEST_F(Peers, SendsWithoutAConnectionAreDroppedQuietly) {
    // No connection is attempted, so the port number plays no part. The host below is likewise
    // never started.
    GameClient lonely(test_options(1));
    lonely.send_data({{"type", "ready"}});
    lonely.send_input({{"type", "input"}});
    GameServer idle(test_options());
    idle.send_state({{"type", "state"}});
    idle.send_to_client({{"type", "pause"}, {"val", true}});
    EXPECT_FALSE(idle.connected());

    connect_pair();
    // The second half covers a connection that existed and has ended, where the host has had a
    // guest to send to before.
    guest->stop();
    ASSERT_TRUE(wait_until([&] { return !host->connected(); }));
    host->send_state({{"type", "state"}});
    host->send_to_client({{"type", "pause"}});
    EXPECT_FALSE(host->connected());
}

TEST_F(Peers, FailedStateSendMarksTheGuestGone) {
    host = std::make_unique<GameServer>(test_options());
    ASSERT_TRUE(host->start());
    auto raw = raw_guest();
    ASSERT_TRUE(raw);
    raw.reset();  // the guest vanishes; the state send finds out
    const json state = {{"type", "state"}, {"pad", std::string(100000, 'p')}};
    // The sending is part of the condition and is repeated, because a first send can still be
    // accepted into the system's buffers before the closed connection is reported back.
    EXPECT_TRUE(wait_until([&] {
        host->send_state(state);
        return !host->connected();
    }));
}

TEST_F(Peers, FailuresAreReportedInTheStatus) {
    std::string err;
    // Holds a port so that a host told to use the same one cannot start.
    auto busy = tcp_listen(0, 1, err);
    ASSERT_TRUE(busy) << err;
    GameServer blocked(test_options(busy->local_port()));
    EXPECT_FALSE(blocked.start());
    EXPECT_FALSE(blocked.running());
    EXPECT_EQ(blocked.status().rfind("Failed: ", 0), 0u) << blocked.status();
    EXPECT_FALSE(blocked.start()) << "a peer starts once";

    // Nobody listens on a port just freed.
    const int free_port = busy->local_port();
    busy.reset();
    GameClient nobody(test_options(free_port));
    EXPECT_FALSE(nobody.connect("127.0.0.1"));
    EXPECT_FALSE(nobody.connected());
    // The whole text is compared: after "Failed: " comes the reason the connection attempt gave.
    EXPECT_EQ(nobody.status(), "Failed: Connection refused");
}

TEST(SessionPeers, CleanupNetworkStopsAndDropsBothPeers) {
    // Shared ownership lets the test keep its own handles, so both peers can still be examined
    // after the app has let go of them.
    auto h = std::make_shared<GameServer>(test_options());
    ASSERT_TRUE(h->start());
    auto g = std::make_shared<GameClient>(test_options(h->port()));
    ASSERT_TRUE(g->connect("127.0.0.1"));
    g->send_data({{"type", "party_join"}, {"name", "Guest"}});
    ASSERT_TRUE(wait_until([&] { return h->connected(); }));
    HeadlessHost frame_host(64, 64);
    GameApp app(frame_host);
    // The peers are placed straight into the app's shared state, in the slots cleanup_network has
    // to empty.
    app.state().shared->server.store(h);
    app.state().shared->client.store(g);
    app.cleanup_network();
    EXPECT_FALSE(app.state().shared->server.load());
    EXPECT_FALSE(app.state().shared->client.load());
    // The handles h and g keep the peers alive, so a cleanup that merely dropped them would leave
    // running true. False shows that they were stopped.
    EXPECT_FALSE(h->running());
    EXPECT_FALSE(g->running());
    EXPECT_FALSE(h->connected());
    EXPECT_FALSE(g->connected());
    app.cleanup_network();  // safe with nothing to stop
}

}  // namespace
