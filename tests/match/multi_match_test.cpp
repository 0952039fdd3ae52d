// The networked match between a real host and a real guest on 127.0.0.1:
// the guest's input acting on the host, states mirrored on the guest, pauses
// from either side, quitting, the end reaching the guest, end tests, awards
// and the guest's music-box gate.
#include "match/multi_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "combat/combat_test_util.h"
#include "combat/progression.h"
#include "combat/snapshot.h"
#include "net/net_test_util.h"
#include "platform/draw.h"
#include "storage/sprite_codec.h"

using nlohmann::json;

namespace {

// Plays a host match and a guest match side by side in one process and compares what the two hold.
// In the usual round the guest's step sends its input, the host's step moves the fighters and
// sends a state on even frames, and the guest's next step applies that state. Messages arrive in
// the background, so a test waits for a marker message before it looks at the other side. Other
// tests skip the connection and apply hand-made states directly, or replay recorded ones late to
// check the guest's prediction.
double round1(double v) { return std::nearbyint(v * 10) / 10; }

MultiInput moving(double dx, double dy = 0.0) {
    MultiInput in;
    in.fighter.dx = dx;
    in.fighter.dy = dy;
    return in;
}

// The host's connection goes with `hm` and the guest's with `gm`. Pid 0 is the host's fighter and
// pid 1 the guest's, so `hm.remote_player` and `gm.player` are the same fighter seen from the two
// sides.
class MultiMatch : public CombatTest {
protected:
    // The order matters: the guest needs the port the host has once started, and the matches are
    // built after the host has seen the guest join and its first message has been taken off the
    // queue.
    void SetUp() override {
        CombatTest::SetUp();
        host = std::make_unique<GameServer>(test_options());
        ASSERT_TRUE(host->start()) << host->status();
        guest = std::make_unique<GameClient>(test_options(host->port()));
        ASSERT_TRUE(guest->connect("127.0.0.1")) << guest->status();
        guest->send_data({{"type", "party_join"}, {"name", "Gus"}});
        ASSERT_TRUE(wait_until([&] { return host->connected(); }));
        ASSERT_TRUE(wait_until([&] { return bool(host->get_message()); }));
        start(false);
    }

    // Both sides build their match as the drawing phase does after "start".
    void start(bool pvp_match) {
        // SetUp calls this for co-op, and a PvP test calls it again with true. Take references to
        // fighters or bots after that call, as it builds both matches anew.
        pvp = pvp_match;
        MultiSetup h;
        h.is_host = true;
        h.pvp = pvp;
        h.own.name = "Hana";
        start_multi_game(hm, h);
        MultiSetup g;
        g.is_host = false;
        g.pvp = pvp;
        g.own.name = "Gus";
        start_multi_game(gm, g);
        guest_pvp(pvp);
        // Bots far from everyone and silent unless a test wants them.
        for (size_t i = 0; i < hm.bots.size(); ++i) {
            // Puts the six co-op bots at x 100, 300 and so on up to 1100 on row 650, away from the
            // fighters' row 360. In PvP there are no bots and the loop does nothing.
            hm.bots[i].x = 100 + 200.0 * double(i);
            hm.bots[i].y = 650;
            hm.bots[i].shoot_cd = 100000;
        }
    }

    // The guest peer's PvP flag comes with the host's "start".
    void guest_pvp(bool v) {
        host->send_to_client({{"type", "start"}, {"pvp", v}});
        ASSERT_TRUE(wait_until([&] { return guest->host_ready(); }));
        // Cleared so that a second call waits for its own "start" message instead of finding the
        // flag left by the first, which would let the mode be checked too early.
        guest->set_host_ready(false);
        ASSERT_EQ(guest->pvp_mode(), v);
    }

    // Both sides' guest fighter carries the music box; the guest presses its key.
    MultiInput music_box_pressed() {
        gm.player->active_items = {"music_box"};
        hm.remote_player->active_items = {"music_box"};
        MultiInput e;
        e.music_box = true;
        return e;
    }
    // Everything the host sent so far has been routed on the guest.
    void guest_sync() {
        // Messages on one connection arrive in the order they were sent, so once the marker is
        // read, whatever went before it has arrived. Queued messages popped on the way are
        // dropped, but states are held apart and `get_state` still returns them.
        host->send_to_client({{"type", "party_sync"}});
        ASSERT_TRUE(wait_until([&] {
            while (auto m = guest->get_message()) {
                if ((*m)["type"] == "party_sync") return true;
            }
            // The queue is empty without the marker so far: returning false makes `wait_until` try
            // again.
            return false;
        }));
    }
    // Everything the guest sent so far has been routed on the host.
    void host_sync() {
        // The same marker in the other direction. Inputs are held apart from the queue too, so
        // `get_client_input` still has the latest one afterwards.
        guest->send_data({{"type", "party_sync"}});
        ASSERT_TRUE(wait_until([&] {
            while (auto m = host->get_message()) {
                if ((*m)["type"] == "party_sync") return true;
            }
            return false;
        }));
    }

    // `tick` goes up after it is passed on, so the first frame of a test runs as tick 1.
    HostStepResult host_frame(const MultiInput& in = {}) { return host_step(hm, *host, in, tick++, pvp); }
    GuestStepResult guest_frame(const MultiInput& in = {}) { return guest_step(gm, *guest, in); }
    // One host frame that sends a state, then the guest's frame once it arrived.
    GuestStepResult exchange(const MultiInput& host_in = {}, const MultiInput& guest_in = {}) {
        // The host's step raises the counter first and sends when the result is even. From 2 it
        // needs two frames (3 sends nothing, 4 sends), from 3 just one. `guest_in` leaves after
        // the host's frames, so it acts on the host in a later frame.
        if (hm.net_frame_counter % 2 == 0) host_frame(host_in);  // the next one sends
        host_frame(host_in);
        guest_sync();
        return guest_frame(guest_in);
    }

    // Made in SetUp rather than with the fixture, because the guest's options need the port of a
    // started host. Members are destroyed in reverse order, so the guest goes before the host.
    std::unique_ptr<GameServer> host;
    std::unique_ptr<GameClient> guest;
    MatchState hm, gm;
    bool pvp = false;
    long long tick = 1;
};

TEST_F(MultiMatch, StartPlacesBothFightersOppositeWithTheirIdsAndSixBotsInCoop) {
    ASSERT_TRUE(hm.player && hm.remote_player && gm.player && gm.remote_player);
    EXPECT_EQ(hm.player->x, 1280 / 3);
    EXPECT_EQ(hm.player->pid, 0);
    EXPECT_EQ(hm.remote_player->x, 1280 - 1280 / 3);
    EXPECT_EQ(hm.remote_player->pid, 1);
    // Whole-number division places the guest at 853 here, while the host puts the same fighter at
    // 1280 - 426 = 854. The two agree once a state has been applied.
    EXPECT_EQ(gm.player->x, 2 * 1280 / 3);
    EXPECT_EQ(gm.player->pid, 1);
    EXPECT_EQ(gm.remote_player->pid, 0);
    EXPECT_EQ(gm.player->y, 360);
    EXPECT_EQ(hm.bots.size(), 6u);
    EXPECT_EQ(gm.bots.size(), 6u) << "the guest places its own bots until states arrive";
    start(true);
    EXPECT_TRUE(hm.bots.empty());
    EXPECT_TRUE(gm.bots.empty());
}

TEST_F(MultiMatch, TheRemoteFighterWearsTheOtherPlayersBundle) {
    SurfacePtr red = make_filled_surface(100, 100, Color(255, 0, 0));
    const std::string png = *surface_to_b64(red.get());
    MultiSetup s;
    s.is_host = true;
    // Mixes good and bad entries to show that each is judged alone: the pictures are scaled to the
    // fighter's sizes, the undecodable pet is left out, and the number 7 is dropped from the items
    // while "music_box" stays.
    s.other_sprites = {{"char", png},
                       {"proj", png},
                       {"pet", "not a picture"},
                       {"scripts", {{"ON SHOOT", "TRIPLE SHOT"}}},
                       {"equipped_items", {"music_box", 7}}};
    s.other_name = "Gus";
    MatchState m;
    start_multi_game(m, s);
    const PlayerState& r = *m.remote_player;
    ASSERT_TRUE(r.d_char);
    EXPECT_EQ(r.d_char->w, 44);
    ASSERT_TRUE(r.d_proj);
    EXPECT_EQ(r.d_proj->w, 22);
    EXPECT_EQ(r.d_pet, nullptr) << "a picture that does not decode stays absent";
    EXPECT_EQ(r.d_super, nullptr);
    EXPECT_EQ(r.name, "Gus");
    EXPECT_EQ(r.ap_lv, 1);
    EXPECT_EQ(script_block(r.active_scripts, "ON SHOOT"), "TRIPLE SHOT");
    EXPECT_EQ(r.active_items, std::vector<std::string>{"music_box"});

    // A bundle of the wrong kind: a bare fighter with default scripts.
    s.other_sprites = json::array({1, 2});
    // The same match is built again on purpose, so a picture or script left over from the first
    // bundle would show up here.
    start_multi_game(m, s);
    EXPECT_EQ(m.remote_player->d_char, nullptr);
    EXPECT_EQ(script_block(m.remote_player->active_scripts, "ON SHOOT"), "NONE");
}

TEST_F(MultiMatch, TheGuestsMusicBoxIsThrownThoughItsNextInputCameInTheSameHostFrame) {
    const MultiInput e = music_box_pressed();
    guest_frame(e);
    guest_frame(MultiInput{});  // E let go: this input asks for nothing
    host_sync();
    // The latest input no longer asks for the box, so a host that looked at that alone would miss
    // the press. The press has to be remembered until a host frame uses it, and the second host
    // frame below checks that it is used up once.
    EXPECT_FALSE(host->get_client_input().value("mb", false));
    host_frame();
    ASSERT_EQ(hm.projectiles.size(), 1u) << "the guest's gate counts down, so its box must fly";
    EXPECT_TRUE(hm.projectiles[0].is_music_box);
    host_frame();
    EXPECT_EQ(hm.projectiles.size(), 1u) << "one box asked for, one thrown";
}

TEST_F(MultiMatch, TheGuestsInputMovesItsFighterOnTheHostAndKeepsActing) {
    const double x0 = hm.remote_player->x;
    guest_frame(moving(-1.0));
    host_sync();
    host_frame();
    // With a speed of 3.6 the fighter goes from 854 to 850.4, then to 846.8 on the next frame,
    // because the host keeps the latest input rather than using it up.
    EXPECT_DOUBLE_EQ(hm.remote_player->x, x0 - PLAYER_SPEED);
    // No new input: the last one still acts on every host frame.
    host_frame();
    EXPECT_DOUBLE_EQ(hm.remote_player->x, x0 - 2 * PLAYER_SPEED);
    EXPECT_EQ(hm.player->x, 1280 / 3) << "the host's own fighter did not move";
}

TEST_F(MultiMatch, AnInputOfTheWrongKindActsAsNoInputAndHugeNumbersWalkAtOneSpeed) {
    const double x0 = hm.remote_player->x, y0 = hm.remote_player->y;
    // Each value has the wrong type, even `mb`, where the number 1 does not count as true. The
    // fighter stays put and no shot or box appears.
    guest->send_input({{"type", "input"}, {"dx", "left"}, {"dy", nullptr}, {"f", {1, 2}}, {"sh", "yes"}, {"mb", 1}});
    host_sync();
    host_frame();
    EXPECT_EQ(hm.remote_player->x, x0);
    EXPECT_EQ(hm.remote_player->y, y0);
    EXPECT_TRUE(hm.projectiles.empty());
    // Squaring 1e308 overflows a double, so dividing by a length worked out that way would give a
    // step of 0. The fighter must still move one normal step.
    guest->send_input({{"type", "input"}, {"dx", 1e308}, {"dy", 0}, {"f", 1e308}});
    host_sync();
    host_frame();
    EXPECT_DOUBLE_EQ(hm.remote_player->x, x0 + PLAYER_SPEED);
}

TEST_F(MultiMatch, StatesReachTheGuestAndAreMirrored) {
    // One shot for each kind of owner: 0 is the host, 1 the guest and -1 a bot. They stand far
    // apart and keep their order in the state, so the indexes below match on both sides.
    hm.projectiles.emplace_back(300, 300, 0.0, 2.0, 8, 12, false, false, 0);
    hm.projectiles.emplace_back(500, 300, 0.0, 2.0, 8, 12, false, false, 1);
    hm.projectiles.emplace_back(700, 300, 0.0, 2.0, 8, 12, false, false, -1);
    exchange(moving(1.0, 0.5));
    // Positions travel rounded to a tenth of a pixel: 432.44 becomes 4324.4, then 4324, then
    // 432.4. Comparing with the host's unrounded value would fail.
    EXPECT_EQ(gm.remote_player->x, round1(hm.player->x));
    EXPECT_EQ(gm.remote_player->y, round1(hm.player->y));
    EXPECT_EQ(gm.player->x, round1(hm.remote_player->x));
    ASSERT_EQ(gm.bots.size(), hm.bots.size());
    for (size_t i = 0; i < gm.bots.size(); ++i) {
        EXPECT_EQ(gm.bots[i].x, round1(hm.bots[i].x));
        EXPECT_EQ(gm.bots[i].y, round1(hm.bots[i].y));
    }
    ASSERT_EQ(gm.projectiles.size(), 3u);
    EXPECT_EQ(gm.projectiles[0].owner_id, 0);
    // Owner 0 is the remote fighter from the guest's side, so its shots take that fighter's
    // picture. Owner 1 maps to the guest's own fighter and a bot's shot has no picture.
    EXPECT_EQ(gm.projectiles[0].sprite, gm.remote_player->d_proj);
    EXPECT_EQ(gm.projectiles[1].sprite, gm.player->d_proj);
    EXPECT_EQ(gm.projectiles[2].sprite, nullptr);
    EXPECT_EQ(gm.projectiles[0].x, round1(hm.projectiles[0].x));
    EXPECT_EQ(gm.projectiles[0].vy, hm.projectiles[0].vy);
    EXPECT_FALSE(gm.game_over);
}

TEST_F(MultiMatch, TheStateTravelsWithItsKeysInRecordOrder) {
    // A raw guest reads the bytes as the host wrote them.
    GameServer h(test_options());
    ASSERT_TRUE(h.start());
    auto raw = raw_connect(h.port());
    ASSERT_TRUE(write_raw(*raw, encode_frame({{"type", "party_join"}, {"name", "Raw"}})));
    ASSERT_TRUE(wait_until([&] { return h.connected(); }));
    h.send_state(encode_state(hm));
    raw->set_read_timeout(3.0);
    // A read may return fewer bytes than asked for, so both the prefix and the body are collected
    // in a loop until the full count is there.
    std::string prefix(4, '\0');
    std::size_t got = 0, have = 0;
    while (have < 4 && raw->read_some(prefix.data() + have, 4 - have, got) == TcpSocket::ReadStatus::data) have += got;
    ASSERT_EQ(have, 4u);
    // The length comes first, as four bytes with the highest first: 0, 0, 1, 2 means 258. Going
    // through `uint8_t` keeps a byte of 128 or more from turning negative where `char` is signed.
    const std::uint32_t n = (std::uint32_t(std::uint8_t(prefix[0])) << 24) | (std::uint32_t(std::uint8_t(prefix[1])) << 16) |
                            (std::uint32_t(std::uint8_t(prefix[2])) << 8) | std::uint32_t(std::uint8_t(prefix[3]));
    std::string body(n, '\0');
    have = 0;
    while (have < n && raw->read_some(body.data() + have, n - have, got) == TcpSocket::ReadStatus::data) have += got;
    ASSERT_EQ(have, n);
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // checks what the body begins with.
    EXPECT_EQ(body.rfind("{\"type\":\"state\",\"p0\":{\"x\":", 0), 0u) << body.substr(0, 80);
    EXPECT_NE(body.find("\"pid\":0,\"nm\":\"Hana\"}"), std::string::npos);
    EXPECT_NE(body.find("{\"x\":"), std::string::npos);
    EXPECT_LT(body.find("\"p1\""), body.find("\"bots\""));
    EXPECT_LT(body.find("\"bots\""), body.find("\"projs\""));
    EXPECT_NE(body.find("\"bid\":0,\"bt\":\"standard\"}"), std::string::npos);
}

TEST_F(MultiMatch, OnlyEverySecondHostFrameSendsAState) {
    hm.net_frame_counter = 10;
    host_frame();  // 11: none
    guest_sync();
    // `get_state` hands a state over once, so an empty result means that none has arrived since
    // the last call.
    EXPECT_FALSE(guest->get_state());
    host_frame();  // 12: one
    guest_sync();
    EXPECT_TRUE(guest->get_state());
    EXPECT_EQ(hm.net_frame_counter, 12);
}

TEST_F(MultiMatch, HostPauseStopsTheSimulationAndTheGuestMirrorsIt) {
    host_set_paused(hm, *host, true);
    guest_sync();
    // The pause reaches the guest before this step, so its movement must not be sent. The empty
    // input on the host below confirms it.
    guest_frame(moving(1.0));
    EXPECT_TRUE(gm.is_paused);
    host_sync();
    EXPECT_TRUE(host->get_client_input().empty()) << "a paused guest sends no input";
    const double x = hm.player->x;
    // Kept to show that the frame counter goes on while the fighters stand still: it decides when
    // states are sent, and the guest needs them during a pause too.
    const long long counter = hm.net_frame_counter;
    host_frame(moving(1.0));
    EXPECT_EQ(hm.player->x, x);
    EXPECT_EQ(hm.net_frame_counter, counter + 1) << "states still go out while paused";
    host_set_paused(hm, *host, false);
    guest_sync();
    guest_frame();
    EXPECT_FALSE(gm.is_paused);
    host_frame(moving(1.0));
    EXPECT_GT(hm.player->x, x);
}

TEST_F(MultiMatch, TheGuestAsksToPauseAndResumeAndTheHostDecides) {
    guest->send_data({{"type", "pause_request"}, {"val", true}});
    host_sync();
    // The guest has asked but the host has not stepped yet, so the guest must still be running.
    // Its flag changes after the host's step has accepted the request and the answer has come
    // back.
    guest_frame();
    EXPECT_FALSE(gm.is_paused) << "not before the host agrees";
    host_frame();
    EXPECT_TRUE(hm.is_paused);
    guest_sync();
    guest_frame();
    EXPECT_TRUE(gm.is_paused);

    guest->send_data({{"type", "resume_request"}});
    host_sync();
    host_frame();
    EXPECT_FALSE(hm.is_paused);
    guest_sync();
    guest_frame();
    EXPECT_FALSE(gm.is_paused);
}

TEST_F(MultiMatch, TheGuestQuittingEndsTheSessionOnTheHostWithoutAnAward) {
    host_set_paused(hm, *host, true);  // taken paused or not
    // The message is sent before the connection is stopped, and the host is stepped once it has
    // seen the guest go. The step then reports an ended session rather than a finished match, and
    // lifts the pause.
    guest->send_data({{"type", "disconnect"}});
    guest->stop();
    ASSERT_TRUE(wait_until([&] { return !host->connected(); }));
    const HostStepResult r = host_frame();
    EXPECT_TRUE(r.session_ended);
    EXPECT_FALSE(r.match_over);
    EXPECT_FALSE(hm.is_paused);
    EXPECT_FALSE(hm.game_over);
}

TEST_F(MultiMatch, TheHostQuittingEndsTheSessionOnTheGuest) {
    host->send_to_client({{"type", "disconnect"}});
    // The wait drops queued messages, yet the step below still reports the end of the session, so
    // the goodbye is noted apart from the queue.
    guest_sync();
    const GuestStepResult r = guest_frame();
    EXPECT_TRUE(r.session_ended);
    EXPECT_FALSE(r.match_over);
}

TEST_F(MultiMatch, TheEndReachesTheGuestWhenTheLastRegularStatePredatesIt) {
    // A state goes out on frame 2; the end comes on frame 3, which sends none.
    hm.net_frame_counter = 0;
    // The counter goes from 0 to 1 and then to 2, which sends a state. The guest uses that one up,
    // so it can learn of the end on frame 3 from an extra state alone.
    host_frame();
    host_frame();
    guest_sync();
    guest_frame();
    EXPECT_FALSE(gm.game_over);
    // Both fighters must be down, because a co-op match goes on while one still stands.
    hm.player->alive = false;
    hm.remote_player->alive = false;
    const HostStepResult r = host_frame();
    EXPECT_EQ(hm.net_frame_counter % 2, 1);
    EXPECT_TRUE(r.match_over);
    EXPECT_TRUE(hm.game_over);
    guest_sync();
    const GuestStepResult g = guest_frame();
    EXPECT_TRUE(g.match_over);
    EXPECT_TRUE(gm.game_over);
    EXPECT_FALSE(gm.player->alive);
    // Over means over: no more steps, no second award.
    EXPECT_FALSE(host_frame().match_over);
    EXPECT_FALSE(guest_frame().match_over);
}

TEST_F(MultiMatch, TheEndOnAStateFrameSendsNoExtraState) {
    // The next step makes the counter 2, an even frame, so the regular state already carries the
    // end.
    hm.net_frame_counter = 1;
    hm.player->alive = false;
    hm.remote_player->alive = false;
    EXPECT_TRUE(host_frame().match_over);
    guest_sync();
    ASSERT_TRUE(guest->get_state());
    host->send_to_client({{"type", "party_sync"}});
    guest_sync();
    EXPECT_FALSE(guest->get_state());
}

TEST_F(MultiMatch, ALostGuestIsNeverLeftPausedAndStillSeesTheLastState) {
    host_set_paused(hm, *host, true);
    guest_sync();
    guest_frame();
    ASSERT_TRUE(gm.is_paused);
    hm.player->alive = false;
    hm.remote_player->alive = false;
    // The next step makes the counter 1, on which no regular state is due. The match is paused as
    // well, so this also shows that the end is noticed and sent during a pause.
    hm.net_frame_counter = 0;
    host_frame();  // over on an odd frame: the last state goes out anyway
    host->stop();
    ASSERT_TRUE(wait_until([&] { return !guest->connected(); }));
    // The guest has to apply the waiting state before it acts on the lost connection, or the match
    // would end as a broken session without a result.
    const GuestStepResult r = guest_frame();
    EXPECT_FALSE(gm.is_paused);
    EXPECT_TRUE(r.match_over) << "the state written before the host closed still counts";
}

// One row of the end test: the mode, who stands, and the expected answer in `over`. `remote_alive`
// has no effect when `remote_exists` is false.
struct EndCase {
    bool pvp;
    bool own_alive;
    bool remote_alive;
    bool remote_exists;
    bool over;
};

// Asks the end rule directly, with matches built by hand and no connection. When the other fighter
// does not exist, the own fighter alone decides in both modes: down ends the match, standing does
// not.
TEST(MultiMatchOver, CoopNeedsEveryFighterDownPvpOnlyOne) {
    const EndCase cases[] = {
        {false, true, true, true, false},  {false, false, true, true, false}, {false, true, false, true, false},
        {false, false, false, true, true}, {false, false, true, false, true}, {false, true, true, false, false},
        {true, true, true, true, false},   {true, false, true, true, true},   {true, true, false, true, true},
        {true, false, true, false, true},  {true, true, true, false, false},
    };
    for (const EndCase& c : cases) {
        MatchState m;
        m.player.emplace(100, 100, 0);
        m.player->alive = c.own_alive;
        if (c.remote_exists) {
            m.remote_player.emplace(200, 200, 1);
            m.remote_player->alive = c.remote_alive;
        }
        EXPECT_EQ(multi_match_over(m, c.pvp), c.over)
            << "pvp " << c.pvp << " own " << c.own_alive << " remote " << c.remote_alive << " exists " << c.remote_exists;
    }
}

TEST_F(MultiMatch, OnlyTheHostsOwnKillsPayDustAndCountForTheMatch) {
    // This reference is read again after the host's step, so it relies on that step leaving the
    // bot where it is in the vector.
    Bot& b = hm.bots[0];
    b.x = 600;
    b.y = 300;
    b.hp = 5;
    // A shot that does not move, placed right on the bot: its damage of 12 is more than the bot's
    // 5 hp, so a single frame settles the kill. The last argument is the owner who gets the
    // credit.
    hm.projectiles.emplace_back(600, 300, 0.0, 0.0, 8, 12, false, false, 0);
    HostStepResult r = host_frame();
    EXPECT_FALSE(b.alive);
    EXPECT_EQ(hm.player->kills, 1);
    EXPECT_EQ(hm.match_kills, 1);
    EXPECT_EQ(hm.player->xp, XP_PER_KILL);
    ASSERT_EQ(r.dust_awards.size(), 1u);
    EXPECT_EQ(r.dust_awards[0], DUST_PER_KILL);

    Bot& c = hm.bots[1];
    c.x = 900;
    c.y = 300;
    c.hp = 5;
    // The same kill with owner 1. XP and the kill go to the guest's fighter, while `match_kills`
    // stays at 1 from the first bot and no dust is paid.
    hm.projectiles.emplace_back(900, 300, 0.0, 0.0, 8, 12, false, false, 1);
    r = host_frame();
    EXPECT_FALSE(c.alive);
    EXPECT_EQ(hm.remote_player->kills, 1) << "the guest's kill shows in its fighter";
    EXPECT_EQ(hm.remote_player->xp, XP_PER_KILL);
    EXPECT_EQ(hm.match_kills, 1) << "and counts for nothing else";
    EXPECT_TRUE(r.dust_awards.empty());
}

TEST_F(MultiMatch, InPvpAShotHitsTheOtherFighterButNeverItsOwner) {
    start(true);
    PlayerState& me = *hm.player;
    PlayerState& you = *hm.remote_player;
    you.x = 800;
    you.y = 300;
    // Two shots by the host's fighter, one on itself and one on its opponent. They differ in
    // nothing but their place, so the unhurt owner shows that the owner is checked and not just
    // the distance.
    hm.projectiles.emplace_back(me.x, me.y, 0.0, 0.0, 8, 12, false, false, 0);
    hm.projectiles.emplace_back(you.x, you.y, 0.0, 0.0, 8, 12, false, false, 0);
    host_frame();
    EXPECT_EQ(me.hp, PLAYER_MAX_HP);
    EXPECT_EQ(you.hp, PLAYER_MAX_HP - 12);
    EXPECT_EQ(hm.match_kills, 0);
    you.hp = 5;
    hm.projectiles.emplace_back(you.x, you.y, 0.0, 0.0, 8, 12, false, false, 0);
    // From 0 the next step makes the counter odd, so the guest learns the result from the extra
    // state sent at the end.
    hm.net_frame_counter = 0;  // the state goes out on the end's own frame
    const HostStepResult r = host_frame();
    EXPECT_TRUE(r.match_over) << "one fighter down ends a duel";
    EXPECT_EQ(hm.player->kills, 1) << "downing the other fighter is the duel's kill, shown on the winner's card";
    EXPECT_EQ(hm.remote_player->kills, 0);
    EXPECT_EQ(hm.match_kills, 0) << "it earns no Art Pass XP";
    EXPECT_TRUE(r.dust_awards.empty()) << "nor dust";
    // The guest's card shows the winner's count from the state.
    guest_sync();
    EXPECT_TRUE(guest_frame().match_over);
    EXPECT_EQ(gm.remote_player->kills, 1);
    EXPECT_FALSE(gm.player->alive);
}

TEST_F(MultiMatch, AGuestWhoWinsTheDuelSeesItsKillOnItsCard) {
    start(true);
    PlayerState& host_fighter = *hm.player;
    host_fighter.hp = 5;
    // Owner 1 is the guest, so the kill is counted on the host's `remote_player` and must arrive
    // in the guest's own `player`.
    hm.projectiles.emplace_back(host_fighter.x, host_fighter.y, 0.0, 0.0, 8, 12, false, false, 1);
    hm.net_frame_counter = 0;
    ASSERT_TRUE(host_frame().match_over);
    guest_sync();
    EXPECT_TRUE(guest_frame().match_over);
    EXPECT_TRUE(gm.player->alive);
    EXPECT_EQ(gm.player->kills, 1);
}

TEST_F(MultiMatch, PetsFollowTheirFightersOnBothSides) {
    SurfacePtr pet = make_filled_surface(60, 60, Color(0, 200, 0));
    const std::string png = *surface_to_b64(pet.get());
    MultiSetup h;
    h.is_host = true;
    h.own.name = "Hana";
    h.own.d_pet = pet.get();
    h.other_sprites = {{"pet", png}};
    start_multi_game(hm, h);
    MultiSetup g;
    g.is_host = false;
    g.own.name = "Gus";
    g.own.d_pet = pet.get();
    g.other_sprites = {{"pet", png}};
    start_multi_game(gm, g);
    // Bots are removed on both sides so that the fighters walk and then stand undisturbed through
    // the long run below.
    hm.bots.clear();
    gm.bots.clear();
    ASSERT_TRUE(gm.remote_player->d_pet && gm.player->d_pet);

    // Starting places are kept because the walk must be shown to pull the pets along: about 60
    // host frames at 3.6 pixels move a fighter some 216 pixels, and 100 of them are asked of each
    // pet.
    const double guest_pet_start = gm.player->pet_x, host_pet_start = gm.remote_player->pet_x;
    // Both fighters walk right for a while, then stand: each pet, on either
    // side, follows and settles behind its own fighter.
    for (int i = 0; i < 30; ++i) exchange(moving(1.0), moving(1.0));
    EXPECT_GT(gm.player->pet_x, guest_pet_start + 100);
    EXPECT_GT(gm.remote_player->pet_x, host_pet_start + 100);
    for (int i = 0; i < 80; ++i) exchange();
    for (const MatchState* m : {&hm, &gm}) {
        for (const PlayerState* f : {&*m->player, &*m->remote_player}) {
            const char* side = m == &hm ? "host" : "guest";
            // A settled pet stands 32 pixels behind its fighter, opposite to where the fighter
            // faces. For a facing of 0 that is x - 32 on the same row. The 3 pixels of slack cover
            // the easing and the rounded positions.
            EXPECT_NEAR(f->pet_x, f->x - 32 * std::cos(f->facing), 3.0) << side << " pid " << f->pid;
            EXPECT_NEAR(f->pet_y, f->y - 32 * std::sin(f->facing), 3.0) << side << " pid " << f->pid;
        }
    }
}

TEST_F(MultiMatch, AHostileStateIsCutToSizeAndItsOddValuesRefused) {
    json shots = json::array();
    for (int i = 0; i < 5000; ++i) shots.push_back({{"x", 300}, {"y", 300}, {"r", 8}, {"d", 1}});
    // This shot lies within the part that is kept, so the result is one below the limit: the list
    // is cut first, and a refused shot is not replaced by a later one.
    shots[0]["r"] = 201;  // no genuine shot is that large
    json p0 = hm.player->to_dict();
    p0["nm"] = std::string(500, 'N') + "\x01";
    p0["st"] = "dancing";
    json p1 = hm.remote_player->to_dict();
    // One bad value rejects the whole record, so the guest's fighter stays at its starting 853.
    // The odd name and state in `p0` are milder: they are mended and the rest of that record is
    // used.
    p1["x"] = 5e7;  // far outside any arena
    apply_state(gm, json{{"p0", p0}, {"p1", p1}, {"projs", shots}});
    EXPECT_EQ(gm.projectiles.size(), snapshot::MAX_STATE_SHOTS - 1);
    EXPECT_EQ(gm.remote_player->name, std::string(20, 'N')) << "a name no player could type is cut to one";
    EXPECT_EQ(gm.remote_player->state, "idle");
    EXPECT_EQ(gm.player->x, 2 * 1280 / 3) << "the fighter record out of range is not applied";
    json bots = json::array({hm.bots[0].to_dict()});
    bots[0]["bt"] = "dragon";
    // A copy taken before the state is applied, since the check below must compare with the old
    // kind.
    const std::string kind = gm.bots[0].bot_type;
    apply_state(gm, json{{"bots", bots}});
    EXPECT_EQ(gm.bots[0].bot_type, kind);
}

TEST_F(MultiMatch, ABotShotHitsOnlyTheFirstFighterInTheWay) {
    PlayerState& me = *hm.player;
    PlayerState& you = *hm.remote_player;
    // Both fighters stand on the same spot, so the shot touches both. The host's fighter is tried
    // first and uses the shot up.
    you.x = me.x;
    you.y = me.y;
    hm.projectiles.emplace_back(me.x, me.y, 0.0, 0.0, BOT_PROJ_RADIUS, 10, false, false, -1);
    host_frame();
    EXPECT_EQ(me.hp, PLAYER_MAX_HP - 10);
    EXPECT_EQ(you.hp, PLAYER_MAX_HP);
}

TEST_F(MultiMatch, ACandyInReachOfBothFightersServesBoth) {
    // The fighters are 10 pixels apart with the candy halfway, 5 pixels from each. Unlike a shot,
    // it is not used up by the first one: 50 becomes 75 and 60 becomes 85 in the same frame.
    hm.remote_player->x = hm.player->x + 10;
    hm.remote_player->y = hm.player->y;
    hm.player->hp = 50;
    hm.remote_player->hp = 60;
    hm.candies.emplace_back(hm.player->x + 5, hm.player->y, std::string("cherry"), 1);
    tick = 1;  // no new candy this frame
    host_frame();
    EXPECT_FALSE(hm.candies[0].alive);
    EXPECT_EQ(hm.player->hp, 75);
    EXPECT_EQ(hm.remote_player->hp, 85);
    EXPECT_EQ(hm.player->popup_msg, "+25 HP!");
    EXPECT_EQ(hm.remote_player->popup_msg, "+25 HP!");
}

TEST_F(MultiMatch, TheGuestsMusicBoxGateCountsDownAndTheHostThrowsForIt) {
    const MultiInput e = music_box_pressed();
    guest_frame(e);
    host_sync();
    EXPECT_TRUE(host->get_client_input().value("mb", false));
    host_frame();
    ASSERT_EQ(hm.projectiles.size(), 1u);
    EXPECT_TRUE(hm.projectiles[0].is_music_box);
    EXPECT_EQ(hm.projectiles[0].owner_id, 1);
    // Held E asks again only once the gate has counted down (120 frames).
    int asked_again = -1;
    // The key is held all the time, so the first frame that asks again marks the end of the wait.
    // The limit of 125 ends the loop if the gate does not open, leaving -1 to fail the check.
    for (int f = 1; f <= 125 && asked_again < 0; ++f) {
        guest_frame(e);
        host_sync();
        if (host->get_client_input().value("mb", false)) asked_again = f;
    }
    EXPECT_EQ(asked_again, 120);
}

TEST_F(MultiMatch, MalformedStatesNeverCrashTheGuest) {
    // Wrong types, missing fields, bot numbers outside the list and numbers far out of range. For
    // each of them `apply_state` returns -1, and the guest's fighter must be left as it was.
    const json bad[] = {
        json::array(),
        json{{"p0", 5}, {"p1", "x"}, {"bots", {1, 2}}, {"projs", {{{"x", "a"}}}}},
        json{{"p0", {{"x", 1}}}, {"bots", {{{"bid", 99}, {"x", 1}, {"y", 1}, {"hp", 1}, {"a", true}, {"ft", 1}}}}},
        json{{"bots", {{{"bid", -1}, {"x", 1}, {"y", 1}, {"hp", 1}, {"a", true}, {"ft", 1}}}}, {"projs", 7}},
        json{{"projs", json::array({json{{"x", 1e308}, {"y", -1e308}, {"r", 2147483647}, {"d", 1}}})}},
    };
    const double x = gm.player->x;
    for (const json& s : bad) EXPECT_EQ(apply_state(gm, s), -1);
    EXPECT_EQ(gm.player->x, x);
    EXPECT_TRUE(gm.player->alive);
    EXPECT_FALSE(multi_match_over(gm, false));
    // A state that is not even a map travels and is ignored as well.
    host->send_state(json{{"type", "state"}, {"p0", nullptr}, {"p1", nullptr}});
    guest_sync();
    EXPECT_FALSE(guest_frame().match_over);
}

// The state as it travels: the host's ordered keys read back as the guest reads them.
json wire_state(const MatchState& m) { return json::parse(encode_state(m).dump()); }

MultiInput walking(double dx, double dy, double facing) {
    MultiInput in = moving(dx, dy);
    in.fighter.facing = facing;
    return in;
}

// The path of the next test: right into the wall, then up and left, down, left.
MultiInput path_at(int t) {
    // The facing changes with each step, so an input applied late or replayed out of order would
    // show in the facing even where the position agrees.
    const double facing = t * 0.1;
    // 120 steps of 3.6 are 432 pixels. From 854 that would end at 1286, beyond the 1280 wide
    // screen, so the fighter is sure to be stopped by the wall first.
    if (t <= 120) return walking(1, 0, facing);
    if (t <= 150) return walking(-1, -1, facing);
    if (t <= 180) return walking(0, 1, facing);
    return walking(-1, 0, facing);
}

TEST_F(MultiMatch, TheGuestsInputsAppliedAgainMeetTheHostsPositionsThoughItsAnswersComeLate) {
    // A guest that hears every state LATE frames after the host made it
    // (100 ms): it applies the inputs the host had not seen again on each one.
    constexpr int LATE = 6, FRAMES = 200, HASTE_AT = 60;
    // Not connected to anything: it gets recorded states by hand, while `gm` does the real
    // numbering and sending.
    MatchState late;
    MultiSetup g;
    g.is_host = false;
    start_multi_game(late, g);
    std::vector<json> states;
    int checked = 0;
    bool met_wall = false;
    for (int t = 1; t <= FRAMES; ++t) {
        const MultiInput in = path_at(t);
        // Send, wait, then step the host: this order lets the host answer input t in frame t,
        // which the `ack` check below depends on.
        guest_frame(in);  // the real guest numbers and sends input t
        host_sync();
        if (t == HASTE_AT) hm.remote_player->speed_buff_timer = 30;  // as a candy gives
        host_frame();
        if (hm.remote_player->x == ARENA_RECT.right() - PLAYER_SIZE / 2) met_wall = true;
        states.push_back(wire_state(hm));
        ASSERT_EQ(states.back().value("ack", 0LL), t);

        ASSERT_EQ(late.prediction.record(*late.player, in.fighter), t);
        if (t <= LATE) continue;
        // At frame 7 this is index 0, the state made in frame 1. The guest then has inputs 2 to 7
        // to apply again on top of it.
        const json& heard = states[static_cast<size_t>(t - 1 - LATE)];
        // Must come before `apply_state`, which overwrites the fighter with the host's older
        // position. `reconcile` needs the earlier prediction to measure the correction.
        const GuestPrediction::Held before = late.prediction.hold(*late.player);
        bool applied = false;
        apply_state(late, heard, &applied);
        ASSERT_TRUE(applied);
        ASSERT_TRUE(late.prediction.reconcile(*late.player, heard, before, applied));
        // Until the state that tells of the haste arrives, the guest cannot know of it.
        if (t >= HASTE_AT && t <= HASTE_AT + LATE) continue;
        // The state carries positions rounded to a tenth, so up to 0.05 pixels of difference is
        // expected and an exact comparison would fail.
        EXPECT_NEAR(late.player->x, hm.remote_player->x, 0.1) << "frame " << t;
        EXPECT_NEAR(late.player->y, hm.remote_player->y, 0.1) << "frame " << t;
        EXPECT_DOUBLE_EQ(late.player->facing, in.fighter.facing) << "frame " << t;
        ++checked;
        // The frame in which the haste first counts may bring a large correction, so the small
        // limit applies from frame 68 on.
        if (t > HASTE_AT + LATE + 1) {
            EXPECT_LT(late.prediction.last_correction_px(), 0.2) << "frame " << t;
        }
    }
    EXPECT_TRUE(met_wall) << "the path walks into the arena's wall";
    // Frames 7 to 200 are 194, less the 7 skipped around the haste (60 to 66), which leaves 187
    // against a limit of 186. This guards against a loop that skips its own checks.
    EXPECT_GT(checked, FRAMES - 2 * LATE - 2);
}

TEST_F(MultiMatch, PeersWithoutInputNumbersPlayWithOnesThatHaveThemBothWays) {
    // A guest built without numbers: its input acts, and no answer is sent.
    const double x0 = hm.remote_player->x;
    // Null stands for an input without a number, and the rest are numbers the host must not
    // accept. The movement itself still counts, so five frames add up to 5 * 3.6 = 18 pixels.
    for (const json& seq : {json(nullptr), json("7"), json(-1), json(1e30), json(2.5)}) {
        json input = {{"type", "input"}, {"dx", 1}, {"dy", 0}, {"f", 0}};
        if (!seq.is_null()) input["seq"] = seq;
        guest->send_input(input);
        host_sync();
        host_frame();
        EXPECT_FALSE(wire_state(hm).contains("ack")) << seq.dump();
    }
    EXPECT_DOUBLE_EQ(hm.remote_player->x, x0 + 5 * PLAYER_SPEED);

    // A host built without them: the guest's fighter shows the host's word, as it always did.
    for (int f = 0; f < 6; ++f) {
        guest_frame(moving(1));
        host_sync();
        host_frame();
        json old = wire_state(hm);
        // The host's own step may already have sent a state with an answer. The stripped copy is
        // sent after it, so it is the one the guest applies.
        old.erase("ack");
        old.erase("haste");
        host->send_state(old);
        guest_sync();
        guest_frame(moving(1));
        EXPECT_EQ(gm.player->x, round1(hm.remote_player->x)) << "frame " << f;
        EXPECT_FALSE(gm.prediction.active());
    }

    // Both with them: once answered, the guest's fighter walks in the frame its input is read.
    exchange({}, moving(1));
    ASSERT_TRUE(gm.prediction.active());
    const double before = gm.player->x;
    // No new state comes in between, so this step back can come from nothing but the guest's own
    // prediction.
    guest_frame(moving(-1));
    EXPECT_DOUBLE_EQ(gm.player->x, before - PLAYER_SPEED);
}

}  // namespace
