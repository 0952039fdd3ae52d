// The networked match inside the real frame loop, on the guest's side, with a
// real host on 127.0.0.1: the end and its one award, following the host's
// restart, leaving a match whose host is gone, pausing and the host's quit.
#include <gtest/gtest.h>

#include "app/app_events.h"

#include <memory>

#include "app/game_app.h"
#include "platform/headless_host.h"
#include "app/multi_session.h"
#include "combat/snapshot.h"
#include "match/multi_match.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "net/net_test_util.h"
#include "platform/program_values.h"
#include "storage/storage_fixture.h"

using nlohmann::json;

namespace {

using app_events::key_down;

class GuestFlow : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("INKCLASH_DATA_DIR", dir / "data");
        env.set("XDG_DATA_HOME", dir / "share");
        set_screen_size(1280, 720);
        app.start();
        AppState& st = app.state();
        const auto id = st.db->create_profile("Gus");
        ASSERT_TRUE(id);
        st.pid = id;
        st.profile_name = "Gus";

        // The host is this test; the app is the guest.
        host = std::make_unique<GameServer>(test_options());
        ASSERT_TRUE(host->start()) << host->status();
        auto guest = std::make_shared<GameClient>(test_options(host->port()));
        ASSERT_TRUE(guest->connect("127.0.0.1")) << guest->status();
        guest->send_data({{"type", "party_join"}, {"name", "Gus"}});
        ASSERT_TRUE(wait_until([&] { return host->connected(); }));
        app.state().shared->client.store(guest);
        app.state().shared->server.store(nullptr);
        host->send_to_client({{"type", "sprites"}, {"name", "Hana"}, {"sprites", json::object()}});
        host->send_to_client({{"type", "start"}, {"pvp", false}});
        ASSERT_TRUE(wait_until([&] { return guest->host_ready(); }));
        guest->set_host_ready(false);
        start_multi_game(st, false);
        st.scene = "multi_game";

        MultiSetup h;
        h.is_host = true;
        start_multi_game(hm, h);
    }
    void TearDown() override { app.shutdown(); }

    Color screen_pixel(int x, int y) {
        const SDL_Surface* s = screen_host.screen();
        const Uint32 px = static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x];
        Uint8 r, g, b;
        SDL_GetRGB(px, s->format, &r, &g, &b);
        return Color(r, g, b);
    }
    int stored_games() { return app.state().db->get_progress(*app.state().pid).value().total_games; }
    // Everything the host sent so far has been routed on the guest.
    void guest_sync() {
        auto c = app.state().shared->client.load();
        ASSERT_TRUE(c);
        host->send_to_client({{"type", "party_sync"}});
        ASSERT_TRUE(wait_until([&] {
            while (auto m = c->get_message()) {
                if ((*m)["type"] == "party_sync") return true;
            }
            return false;
        }));
    }
    void host_sync() {
        auto c = app.state().shared->client.load();
        c->send_data({{"type", "party_sync"}});
        ASSERT_TRUE(wait_until([&] {
            while (auto m = host->get_message()) {
                if ((*m)["type"] == "party_sync") return true;
            }
            return false;
        }));
    }
    // The host's match ends: both fighters down, the last state sent.
    void host_match_ends() {
        hm.player->alive = false;
        hm.remote_player->alive = false;
        hm.net_frame_counter = 0;
        ASSERT_TRUE(host_step(hm, *host, MultiInput{}, 1, false).match_over);
    }

    // screen_host is the app's window and input, while host is the network peer. The app refers to
    // screen_host, which therefore comes first.
    TempDir dir;
    EnvGuard env;
    HeadlessHost screen_host{1280, 720};
    GameApp app{screen_host};
    std::unique_ptr<GameServer> host;
    MatchState hm;
};

TEST_F(GuestFlow, TheOtherFighterWearsTheHostsName) {
    EXPECT_EQ(app.state().match.remote_player->name, "Hana");
    EXPECT_EQ(app.state().match.player->pid, 1);
}

TEST_F(GuestFlow, TheEndArrivesAndIsBookedOnce) {
    host_match_ends();
    guest_sync();
    app.run_frame();
    EXPECT_TRUE(app.state().match.game_over);
    EXPECT_EQ(stored_games(), 1);
    // The match is still over in this second frame, so booking on the state instead of on the
    // change would make the count 2.
    app.run_frame();
    EXPECT_EQ(stored_games(), 1);
}

TEST_F(GuestFlow, TheGuestFollowsTheHostsRestartInTheMatchScene) {
    AppState& st = app.state();
    host_match_ends();
    guest_sync();
    app.run_frame();
    ASSERT_TRUE(st.match.game_over);
    screen_host.push_event(key_down(SDLK_r));  // R is the host's alone
    app.run_frame();
    EXPECT_TRUE(st.match.game_over);

    host->send_to_client({{"type", "start"}, {"pvp", false}});
    // Waiting for the marker means "start" is already in, so a single frame must be enough to
    // restart.
    guest_sync();
    app.run_frame();
    EXPECT_FALSE(st.match.game_over);
    EXPECT_TRUE(st.match.player->alive);
    EXPECT_EQ(st.scene, "multi_game");
    EXPECT_FALSE(st.pending_scene);
    EXPECT_EQ(stored_games(), 1) << "a restart books nothing more";
}

TEST_F(GuestFlow, ARestartThatOvertakesTheEndStillBooksTheOldMatchOnce) {
    AppState& st = app.state();
    // The last state and the "start" both arrive before the guest's next frame.
    host_match_ends();
    host->send_to_client({{"type", "start"}, {"pvp", true}});
    guest_sync();
    // This one frame has to book the finished match before the new one replaces it. The flag is
    // true here and false in SetUp, so an empty bot list can only come from the new "start".
    app.run_frame();
    EXPECT_EQ(stored_games(), 1);
    EXPECT_FALSE(st.match.game_over) << "the new match does not end on the old match's last state";
    EXPECT_TRUE(st.match.bots.empty()) << "the restart's PvP flag applies";
}

TEST_F(GuestFlow, AGuestWhoseHostIsGoneLeavesWithEscapeAndIsToldWhy) {
    AppState& st = app.state();
    host->send_to_client({{"type", "pause"}, {"val", true}});
    guest_sync();
    app.run_frame();
    ASSERT_TRUE(st.match.is_paused);
    host->stop();
    ASSERT_TRUE(wait_until([&] { return !app.state().shared->client.load()->connected(); }));
    app.run_frame();
    EXPECT_FALSE(st.match.is_paused) << "nobody could resume it";
    // The card: a red outline around the middle of the screen.
    const SDL_Surface* s = screen_host.screen();
    const Uint32 px = static_cast<const Uint32*>(s->pixels)[(720 / 2 - 90 + 1) * (s->pitch / 4) + 640];
    Uint8 r, g, b;
    SDL_GetRGB(px, s->format, &r, &g, &b);
    EXPECT_GT(r, 180);
    EXPECT_LT(g, 120);

    screen_host.push_event(key_down(SDLK_ESCAPE));
    app.run_frame();
    EXPECT_EQ(st.pending_scene.value_or(""), "menu");
    EXPECT_FALSE(app.state().shared->client.load());
    EXPECT_EQ(stored_games(), 1) << "leaving a running match books it, as Quit Session does";
}

TEST_F(GuestFlow, EscapeAsksTheHostToPause) {
    screen_host.push_event(key_down(SDLK_ESCAPE));
    app.run_frame();
    // host_sync() drops the messages it reads, so the request is asked for through its own getter
    // afterwards.
    host_sync();
    EXPECT_TRUE(host->get_pause_request());
    EXPECT_FALSE(app.state().match.is_paused) << "until the host agrees";
}

TEST_F(GuestFlow, TheHostsQuitIsToldToTheGuestThenItGoesToTheMenuWithoutAnAward) {
    AppState& st = app.state();
    host->send_to_client({{"type", "disconnect"}});
    guest_sync();
    app.run_frame();
    EXPECT_EQ(st.session_notice, "The host left the session.");
    EXPECT_FALSE(st.pending_scene) << "the guest reads why first";
    EXPECT_FALSE(st.shared->client.load()) << "the session is over";
    // The card: a blue outline around the middle of the screen.
    EXPECT_EQ(screen_pixel(640, 720 / 2 - 90 + 1), COL_BLUE);
    // Keys other than Escape do nothing; Escape goes to the menu.
    screen_host.push_event(key_down(SDLK_r));
    app.run_frame();
    EXPECT_FALSE(st.pending_scene);
    screen_host.push_event(key_down(SDLK_ESCAPE));
    app.run_frame();
    EXPECT_EQ(st.pending_scene.value_or(""), "menu");
    EXPECT_TRUE(st.session_notice.empty());
    EXPECT_EQ(stored_games(), 0);
}

TEST_F(GuestFlow, OnceTheHostAnswersTheGuestsFighterIsDrawnWhereItsKeyTookItThatFrame) {
    AppState& st = app.state();
    st.match.bots.clear();
    hm.bots.clear();
    // One input out, applied and answered by the host.
    app.run_frame();
    host_sync();
    hm.net_frame_counter = 1;
    host_step(hm, *host, MultiInput{}, 1, false);  // the state of this frame answers input 1
    guest_sync();
    app.run_frame();
    ASSERT_TRUE(st.match.prediction.active());

    // D held: the fighter walks right in this frame, with no state in between.
    const double x0 = st.match.player->x, y = st.match.player->y;
    const int ahead = static_cast<int>(x0) + PLAYER_SIZE / 2 + 2;  // just past its right side
    const Color before = screen_pixel(ahead, static_cast<int>(y));
    screen_host.set_key(SDL_SCANCODE_D, true);
    app.run_frame();
    screen_host.set_key(SDL_SCANCODE_D, false);
    EXPECT_DOUBLE_EQ(st.match.player->x, x0 + PLAYER_SPEED);
    EXPECT_NE(screen_pixel(ahead, static_cast<int>(y)), before) << "drawn there in the same frame";
    // The host applies that input on its next two frames (no newer one came)
    // and answers it: its word stands, the step of difference eased in.
    host_sync();
    host_step(hm, *host, MultiInput{}, 2, false);
    host_step(hm, *host, MultiInput{}, 3, false);
    guest_sync();
    app.run_frame();
    ASSERT_NEAR(hm.remote_player->x, x0 + 2 * PLAYER_SPEED, 0.05);
    EXPECT_NEAR(st.match.player->x, hm.remote_player->x, 0.05);
    EXPECT_NEAR(st.match.player->x + st.match.prediction.drawn_offset().x, x0 + PLAYER_SPEED, 1.0)
        << "drawn near where it was, easing toward the host's spot";
}

TEST_F(GuestFlow, TheHostsCandiesAreDrawnOnTheGuest) {
    AppState& st = app.state();
    st.match.bots.clear();  // nothing stands over the candies
    hm.bots.clear();
    hm.candies.emplace_back(400, 300, std::string("cherry"), 600);
    hm.candies.emplace_back(900, 500, std::string("speed"), 1200);
    hm.candies.emplace_back(700, 200, std::string("power"), 5);
    hm.candies.back().alive = false;  // picked up earlier: not sent
    host->send_state(encode_state(hm));
    guest_sync();
    app.run_frame();
    ASSERT_EQ(st.match.candies.size(), 2u);
    EXPECT_EQ(st.match.candies[0].candy_type, "cherry");
    EXPECT_EQ(st.match.candies[1].cid, 1200);
    EXPECT_EQ(screen_pixel(405, 300), Color(240, 40, 70)) << "the cherry is drawn where the host has it";
    // The next state keeps each candy's bobbing; one picked up meanwhile bursts.
    const int bob = st.match.candies[1].ftick;
    hm.candies[0].alive = false;
    host->send_state(encode_state(hm));
    guest_sync();
    app.run_frame();
    ASSERT_EQ(st.match.candies.size(), 1u);
    EXPECT_EQ(st.match.candies[0].ftick, bob + 1) << "one step a frame, not a fresh start";
    EXPECT_FALSE(st.match.particles.empty()) << "the pick-up's burst";
}

TEST_F(GuestFlow, AHugeOrMalformedCandyListIsBounded) {
    AppState& st = app.state();
    json candies = json::array();
    for (int i = 0; i < 12000; ++i) candies.push_back({{"x", 300 + i % 600}, {"y", 300}, {"t", "cherry"}, {"a", true}, {"cid", i}});
    host->send_state(json{{"type", "state"}, {"p0", nullptr}, {"p1", nullptr}, {"candies", candies}});
    guest_sync();
    app.run_frame();
    EXPECT_EQ(st.match.candies.size(), snapshot::MAX_STATE_CANDIES);

    // Only records a host can make are drawn.
    const json bad = json::array({
        json{{"x", 1e9}, {"y", 300}, {"t", "cherry"}, {"a", true}},
        json{{"x", "a"}, {"y", 300}, {"t", "cherry"}, {"a", true}},
        json{{"x", 300}, {"y", 300}, {"t", "bomb"}, {"a", true}},
        json{{"x", 300}, {"y", 300}, {"t", std::string(5000, 'c')}, {"a", true}},
        json{{"x", 300}, {"y", 300}, {"t", "cherry"}},
        json{{"x", 300}, {"y", 300}, {"t", "cherry"}, {"a", true}, {"cid", 1.5}},
        json{{"x", 300}, {"y", 300}, {"t", "cherry"}, {"a", true}, {"cid", 1e30}},
        json{{"x", 300}, {"y", 300}, {"t", "cherry"}, {"a", false}},
        json(7),
        json{{"x", 320}, {"y", 310}, {"t", "shield"}, {"a", true}, {"cid", 9}},
    });
    host->send_state(json{{"type", "state"}, {"candies", bad}});
    guest_sync();
    app.run_frame();
    ASSERT_EQ(st.match.candies.size(), 1u);
    EXPECT_EQ(st.match.candies[0].candy_type, "shield");
    // A list of the wrong kind, or none (an older host), leaves them as they are.
    for (const json& other : {json{{"type", "state"}, {"candies", "many"}}, json{{"type", "state"}, {"p0", nullptr}}}) {
        host->send_state(other);
        guest_sync();
        app.run_frame();
        EXPECT_EQ(st.match.candies.size(), 1u) << other.dump();
    }
    EXPECT_TRUE(st.match.player->alive);
}

}  // namespace
