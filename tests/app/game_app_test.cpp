/*
 * Drives the game one frame at a time on a headless host: a test pushes SDL events or sets state,
 * calls run_frame, then checks the app's state, the host or the pixels drawn. The app and the host
 * share one event queue and one screen, so an event has no effect until a later frame takes it.
 * Many checks depend on exact frame counts, because scene switches wait for a fade and touches
 * reach the handlers a frame late. Two network tests add a real server and client over loopback,
 * and the scene table is checked without an app.
 */
#include <gtest/gtest.h>

#include "app/app_events.h"

#include "screens/trade_centre_screen.h"

#include <optional>
#include <set>
#include <stdexcept>

#include "app/game_app.h"
#include "app/multi_session.h"
#include "platform/headless_host.h"
#include "app/scene_table.h"
#include "combat/tuning.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "online/lobby_test_support.h"
#include "platform/program_values.h"
#include "platform/surface.h"

namespace {

using app_events::key_down;

SDL_Event quit_event() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    return e;
}

// The environment and the screen size are set before start(), so the app starts with the test's
// own folders and a screen as large as the host's. A test that needs a different start-up state
// has to arrange it before this SetUp runs.
class GameAppTest : public testing::Test {
protected:
    void SetUp() override {
        // A data folder of its own: the test programs run side by side.
        data_.emplace("INKCLASH_DATA_DIR", dir_.file("data"));
        mirrors_.emplace("XDG_DATA_HOME", dir_.file("share"));
        set_screen_size(1280, 720);
        app.start();
    }
    // Runs frames until the scene is `target` or the limit; returns frames run.
    int frames_until_scene(std::string_view target, int limit = 100) {
        // The scene is checked after each frame, so the result is at least 1, even if the target
        // was already showing. A scene that is never reached gives -1, which fails a comparison
        // with an expected count.
        for (int i = 1; i <= limit; ++i) {
            app.run_frame();
            if (app.state().scene == target) return i;
        }
        return -1;
    }

    // Members are built in this order and destroyed in reverse. The folder must come before the
    // variables that point into it, and the host before the app built on it.
    lobby_test::TempDir dir_;
    std::optional<lobby_test::EnvVar> data_, mirrors_;
    HeadlessHost host{1280, 720};
    GameApp app{host};
};

}  // namespace

TEST_F(GameAppTest, StartsInTheProfileSceneAndCountsFrames) {
    EXPECT_EQ(app.state().scene, "profiles");
    EXPECT_TRUE(app.state().running);
    for (int i = 0; i < 3; ++i) app.run_frame();
    EXPECT_EQ(app.state().tick, 3);
    EXPECT_EQ(host.presented(), 3);
}

TEST_F(GameAppTest, SceneChangesOnThe15thFrameAndTheFadeInLasts22) {
    app.switch_scene(SCENE_ARTPASS);
    EXPECT_EQ(app.state().scene, "profiles") << "the switch waits for the fade-out";
    // The cover reaches alpha 252 after 14 frames, which is 18 a frame. The fifteenth step would
    // make 270, past the full 255, and that is when the scene changes.
    EXPECT_EQ(frames_until_scene(SCENE_ARTPASS), 15);
    EXPECT_FALSE(app.state().pending_scene);
    EXPECT_TRUE(app.state().fade.fading_in);
    int frames = 0;
    // The limit of 50 keeps a fade that never ends from hanging the test; the count below would
    // then fail instead.
    while (app.state().fade.active() && frames < 50) {
        app.run_frame();
        ++frames;
    }
    EXPECT_EQ(frames, 22);
}

TEST_F(GameAppTest, ASecondRequestRestartsTheFadeAndReplacesTheTarget) {
    app.switch_scene(SCENE_SETTINGS);
    // Ten frames take the first fade most of the way. If the second request merely swapped the
    // target, the new scene would appear after 5 more frames instead of 15.
    for (int i = 0; i < 10; ++i) app.run_frame();
    app.switch_scene(SCENE_LEADERBOARD);
    int frames = frames_until_scene(SCENE_LEADERBOARD);
    EXPECT_EQ(frames, 15) << "15 frames after the latest request, not the first";
}

TEST_F(GameAppTest, TheFadeDrawsWhiteOverTheScene) {
    app.switch_scene(SCENE_MENU);
    for (int i = 0; i < 14; ++i) app.run_frame();  // alpha 252, not yet done
    Color nearly = get_pixel(host.screen(), 5, 5);
    // At alpha 252 only 3/255 of the scene shows through. A light pixel of 240 gives about 252 +
    // 2.8, hence at least 254 rather than exactly 255.
    EXPECT_GE(nearly.r, 254);
    app.run_frame();  // done: switched, fade-in starts at full white...
    app.run_frame();  // ...and clears a little each frame
    // With the frame above this makes 26 frames after the switch, more than the 22 of the fade-in,
    // so the plain background must be back.
    for (int i = 0; i < 25; ++i) app.run_frame();
    EXPECT_EQ(get_pixel(host.screen(), 5, 5), COL_BG);
}

TEST_F(GameAppTest, QueuedActionsRunAtTheStartOfTheNextFrameEvenAfterAFailure) {
    int ran = 0;
    // The throwing action sits between two counting ones, so a count of 2 proves that the queue
    // carries on past a failure.
    app.state().shared->actions.put([&] { ++ran; });
    app.state().shared->actions.put([] { throw std::runtime_error("boom"); });
    app.state().shared->actions.put([&] { ++ran; });
    testing::internal::CaptureStdout();
    app.run_frame();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ran, 2);
    EXPECT_NE(out.find("Error in DB queue action: boom"), std::string::npos);
    EXPECT_TRUE(app.state().running);
}

TEST_F(GameAppTest, WindowCloseEndsTheRunAfterTheCurrentFrame) {
    // Any non-empty text will do: it only has to be there for its clearing to be noticed.
    app.state().join_ip_text = "ABC123";
    host.push_event(quit_event());
    EXPECT_FALSE(app.run_frame());
    EXPECT_EQ(host.presented(), 1) << "the frame is finished";
    EXPECT_EQ(app.state().join_ip_text, "") << "the session is cleaned up";
}

TEST_F(GameAppTest, SignalQuitActsLikeWindowClose) {
    request_quit_from_signal();
    EXPECT_FALSE(app.run_frame());
}

TEST_F(GameAppTest, EscapeQuitsOnlyInTheMenu) {
    // The request is made outside a frame; the fade steps start in the next.
    app.switch_scene(SCENE_MENU);
    EXPECT_EQ(frames_until_scene(SCENE_MENU), 15);
    // Escape elsewhere (not in the menu) does not quit.
    app.switch_scene(SCENE_ARTPASS);
    // The scene arrives on the frame that begins the fade-in, so the Escape below is handled while
    // the picture is still clearing.
    frames_until_scene(SCENE_ARTPASS);
    host.push_event(key_down(SDLK_ESCAPE));
    EXPECT_TRUE(app.run_frame());
    // Escape in this scene asked for the menu during the previous frame. That frame adds no fade
    // step, so the full 15 still follow.
    EXPECT_EQ(frames_until_scene(SCENE_MENU), 15);
    host.push_event(key_down(SDLK_ESCAPE));
    EXPECT_FALSE(app.run_frame());
}

TEST_F(GameAppTest, EscapeInTheProfileSceneIsLeftToTheProfileScreen) {
    host.push_event(key_down(SDLK_ESCAPE));
    EXPECT_TRUE(app.run_frame());
    EXPECT_FALSE(app.state().pending_scene);
}

namespace {

// SDL gives finger positions as fractions of the window from 0 to 1, not as pixels.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// A host peer on a free loopback port and a guest connected to it; both
// empty when either could not start.
std::pair<std::shared_ptr<GameServer>, std::shared_ptr<GameClient>> loopback_peers() {
    PeerOptions opts;
    // Port 0 lets the system pick an unused port. The real number is known only after start(), so
    // the guest's options are filled in afterwards.
    opts.port = 0;
    opts.try_upnp = false;
    auto host = std::make_shared<GameServer>(opts);
    if (!host->start()) return {};
    PeerOptions guest_opts;
    guest_opts.port = host->port();
    auto guest = std::make_shared<GameClient>(guest_opts);
    if (!guest->connect("127.0.0.1")) return {};
    return {host, guest};
}

}  // namespace

TEST_F(GameAppTest, FingersBecomeMouseEventsInTheNextFrame) {
    host.set_mouse({5, 5});  // the real mouse rests elsewhere
    app.run_frame();  // the profile screen is drawn once: its create button is placed
    // A tap on "+ New Profile" (640, 642 on the 1280 x 720 screen).
    host.push_event(finger(SDL_FINGERDOWN, 7, 0.5f, 642.5f / 720.0f));
    // 0.5 of 1280 is 640, and 642.5 / 720 of 720 is 642.5, cut to 642. The extra half pixel keeps
    // float rounding from slipping to 641.
    app.run_frame();
    ASSERT_EQ(app.state().active_touches.count(7), 1u);
    EXPECT_EQ(app.state().active_touches[7], (Point{640, 642}));
    EXPECT_FALSE(app.state().profile_screen->creating) << "the click arrives one frame later";
    app.run_frame();  // the synthetic left-button press reaches the profile screen
    EXPECT_TRUE(app.state().profile_screen->creating);
    EXPECT_EQ(app.state().mouse, (Point{640, 642})) << "the frame's pointer is where the finger touched";

    host.push_event(finger(SDL_FINGERMOTION, 7, 0.25f, 0.5f));
    app.run_frame();
    app.run_frame();
    EXPECT_EQ(app.state().mouse, (Point{320, 360}));
    host.push_event(finger(SDL_FINGERUP, 7, 0.9f, 0.9f));
    app.run_frame();
    EXPECT_EQ(app.state().active_touches.count(7), 0u);
    // A finger that was never down does nothing.
    host.push_event(finger(SDL_FINGERUP, 99, 0.1f, 0.1f));
    app.run_frame();
    EXPECT_TRUE(app.state().active_touches.empty());

    // The real mouse takes the pointer back as soon as it moves.
    SDL_Event moved{};
    // The position equals the host's resting mouse, so it is the motion event itself that hands
    // the pointer back, not a change of place.
    moved.type = SDL_MOUSEMOTION;
    moved.motion.x = 5;
    moved.motion.y = 5;
    host.push_event(moved);
    app.run_frame();
    app.run_frame();
    EXPECT_EQ(app.state().mouse, (Point{5, 5}));
}

TEST_F(GameAppTest, AFingerTapActsOnTheButtonItTouches) {
    // A paused solo match: its "Resume" button answers to the frame's pointer.
    AppState& st = app.state();
    // Setting the scene directly skips the fade, so the first frame already runs as the match.
    st.scene = std::string(SCENE_GAME);
    st.match.is_paused = true;
    host.set_mouse({5, 5});
    const Rect r = st.pause_resume.rect;
    const float fx = (r.x + r.w / 2.0f) / 1280.0f, fy = (r.y + r.h / 2.0f) / 720.0f;
    // Press and release arrive in the same frame, as a quick tap does, and must still count as a
    // press.
    host.push_event(finger(SDL_FINGERDOWN, 3, fx, fy));
    host.push_event(finger(SDL_FINGERUP, 3, fx, fy));
    app.run_frame();
    EXPECT_TRUE(st.match.is_paused) << "touch reaches the handlers one frame later";
    app.run_frame();
    EXPECT_FALSE(st.match.is_paused) << "the tap pressed Resume";
    // The same tap beside the button does nothing.
    st.match.is_paused = true;
    host.push_event(finger(SDL_FINGERDOWN, 4, (r.x - 20) / 1280.0f, fy));
    app.run_frame();
    app.run_frame();
    EXPECT_TRUE(st.match.is_paused);
}

TEST_F(GameAppTest, CleanupNetworkStopsLivePeersAndForgetsTheOtherFighter) {
    // Safe without a session.
    app.cleanup_network();
    EXPECT_FALSE(app.state().shared->server.load());

    const auto [host_peer, guest_peer] = loopback_peers();
    ASSERT_TRUE(host_peer && guest_peer);
    // The local pointers keep both peers alive after the cleanup lets go of them, so they can
    // still be asked whether they stopped.
    app.state().shared->server.store(host_peer);
    app.state().shared->client.store(guest_peer);
    AppState& st = app.state();
    st.match.remote_player.emplace(600, 300);
    st.join_ip_text = "ABC123";
    st.host_ready_to_start = true;
    st.client_submitted_draw = true;

    app.cleanup_network();
    EXPECT_FALSE(app.state().shared->server.load());
    EXPECT_FALSE(app.state().shared->client.load());
    EXPECT_FALSE(host_peer->running());
    EXPECT_FALSE(guest_peer->running());
    EXPECT_FALSE(guest_peer->connected());
    EXPECT_FALSE(st.match.remote_player);
    EXPECT_EQ(st.join_ip_text, "");
    EXPECT_FALSE(st.host_ready_to_start);
    EXPECT_FALSE(st.client_submitted_draw);
    app.cleanup_network();  // and again, with nothing left
}

TEST_F(GameAppTest, AMatchTheHostStartsForgetsAThrowTheGuestAskedForAsTheLastOneEnded) {
    const auto [host_peer, guest_peer] = loopback_peers();
    ASSERT_TRUE(host_peer && guest_peer);
    guest_peer->send_data({{"type", "party_join"}, {"name", "Guesty"}});
    // The throw request ("mb") is sent before "ready", so it dates from before the new match. The
    // loop below waits up to 500 x 10 ms, 5 seconds, for the guest's readiness.
    guest_peer->send_input({{"type", "input"}, {"dx", 0}, {"dy", 0}, {"f", 0.0}, {"mb", true}});
    guest_peer->send_data({{"type", "ready"}});
    for (int i = 0; i < 500 && !host_peer->client_ready(); ++i) SDL_Delay(10);
    ASSERT_TRUE(host_peer->client_ready());
    app.state().shared->server.store(host_peer);

    start_multi_game(app.state(), true);
    EXPECT_FALSE(host_peer->get_music_box_request());
    app.cleanup_network();
}

TEST_F(GameAppTest, MouseIsCapturedOnlyInARunning3DMatch) {
    struct Case {
        std::string_view scene;
        bool view_3d, paused, over, captured;
    } cases[] = {
        {SCENE_GAME, true, false, false, true},
        {SCENE_MULTI_GAME, true, false, false, true},
        {SCENE_GAME, false, false, false, false},
        {SCENE_MULTI_GAME, false, false, false, false},
        {SCENE_GAME, true, true, false, false},
        {SCENE_GAME, true, false, true, false},
        {SCENE_MULTI_GAME, true, true, false, false},
        {SCENE_MULTI_GAME, true, false, true, false},
        {SCENE_MENU, true, false, false, false},
        {SCENE_DRAW, true, false, false, false},
    };
    // One app serves all the rows, so each row sets the scene and all three flags; nothing carries
    // over from the row before.
    for (const Case& c : cases) {
        AppState& st = app.state();
        st.scene = std::string(c.scene);
        app.state().display.is_3d_mode = c.view_3d;
        st.match.is_paused = c.paused;
        st.match.game_over = c.over;
        app.run_frame();
        EXPECT_EQ(host.captured(), c.captured)
            << c.scene << " 3d=" << c.view_3d << " paused=" << c.paused << " over=" << c.over;
    }
    app.state().display.is_3d_mode = false;
}

TEST(SceneTable, EverySceneHasOneRowAndTheNavigationBarIsLiveWhereItShould) {
    const std::set<std::string_view> nav_live{SCENE_MENU,       SCENE_DRAW,       SCENE_ARTPASS,     SCENE_LEADERBOARD,
                                              SCENE_SETTINGS,   SCENE_JOIN_LOBBY, SCENE_TRADE,       SCENE_HOST_LOBBY,
                                              SCENE_MARKETPLACE, SCENE_PARTY_LOBBY,
                                              // the drawing phase: its TRADE tab only (the others stay inert there)
                                              SCENE_MULTI_DRAW};
    // Unique rows, a row for each listed scene and equal sizes together prove a one-to-one match:
    // a row for an unlisted scene would make the sizes differ.
    std::set<std::string_view> rows;
    for (const SceneRow& row : scene_table()) {
        EXPECT_TRUE(rows.insert(row.id).second) << "two rows for " << row.id;
        EXPECT_EQ(row.nav_live, nav_live.count(row.id) == 1) << row.id;
    }
    for (std::string_view id : ALL_SCENES) {
        EXPECT_EQ(rows.count(id), 1u) << "no row for " << id;
        EXPECT_EQ(scene_row(id).id, id);
    }
    EXPECT_EQ(rows.size(), ALL_SCENES.size());
    // Only the reserved scene draws nothing at all.
    for (const SceneRow& row : scene_table()) EXPECT_EQ(row.draw == nullptr, row.id == SCENE_COMING) << row.id;
}

TEST_F(GameAppTest, TradeCentreWithoutASessionExplainsTradingAndOffersNoButton) {
    app.switch_scene(SCENE_TRADE);
    // The switch takes 15 frames and the fade-in 22, 37 together. After 40 no white is left over
    // the colours counted below.
    for (int i = 0; i < 40; ++i) app.run_frame();
    ASSERT_EQ(app.state().scene, SCENE_TRADE);
    // Ink of the title " TRADE CENTER" and of the right panel's first line.
    auto ink_in = [&](const Rect& r, Color c) {
        // Only exact colour matches count, so blended letter edges are left out and the limits
        // below are minimums.
        int n = 0;
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x) n += get_pixel(host.screen(), x, y) == c;
        return n;
    };
    EXPECT_GT(ink_in(Rect{SCREEN_W / 2 - 110, 64, 220, 30}, COL_NEAR_BLACK), 50);
    EXPECT_GT(ink_in(Rect{520, 160, 300, 18}, COL_NEAR_BLACK), 20) << "You're not in a multiplayer session.";
    // Without a session the offer button (filled (40, 200, 180)) is not drawn.
    EXPECT_EQ(ink_in(trade_offer_rect(), Color{40, 200, 180}), 0);
}

