#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/program_values.h"
#include "app/game_app.h"
#include "platform/program_values.h"
#include "combat/tuning.h"
#include "platform/surface.h"

namespace {

SDL_Event key_down(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    return e;
}

SDL_Event quit_event() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    return e;
}

class GameAppTest : public testing::Test {
protected:
    void SetUp() override {
        set_screen_size(1280, 720);
        app.start();
    }
    // Runs frames until the scene is `target` or the limit; returns frames run.
    int frames_until_scene(std::string_view target, int limit = 100) {
        for (int i = 1; i <= limit; ++i) {
            app.run_frame();
            if (app.state().scene == target) return i;
        }
        return -1;
    }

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
    EXPECT_EQ(frames_until_scene(SCENE_ARTPASS), 15);
    EXPECT_FALSE(app.state().pending_scene);
    EXPECT_TRUE(app.state().fade.fading_in);
    int frames = 0;
    while (app.state().fade.active() && frames < 50) {
        app.run_frame();
        ++frames;
    }
    EXPECT_EQ(frames, 22);
}

TEST_F(GameAppTest, ASecondRequestRestartsTheFadeAndReplacesTheTarget) {
    app.switch_scene(SCENE_SETTINGS);
    for (int i = 0; i < 10; ++i) app.run_frame();
    app.switch_scene(SCENE_LEADERBOARD);
    int frames = frames_until_scene(SCENE_LEADERBOARD);
    EXPECT_EQ(frames, 15) << "15 frames after the latest request, not the first";
}

TEST_F(GameAppTest, TheFadeDrawsWhiteOverTheScene) {
    app.switch_scene(SCENE_MENU);
    for (int i = 0; i < 14; ++i) app.run_frame();  // alpha 252, not yet done
    Color nearly = get_pixel(host.screen(), 5, 5);
    EXPECT_GE(nearly.r, 254);
    app.run_frame();  // done: switched, fade-in starts at full white...
    app.run_frame();  // ...and clears a little each frame
    for (int i = 0; i < 25; ++i) app.run_frame();
    EXPECT_EQ(get_pixel(host.screen(), 5, 5), COL_BG);
}

TEST_F(GameAppTest, QueuedActionsRunAtTheStartOfTheNextFrameEvenAfterAFailure) {
    int ran = 0;
    db_queue.put([&] { ++ran; });
    db_queue.put([] { throw std::runtime_error("boom"); });
    db_queue.put([&] { ++ran; });
    testing::internal::CaptureStdout();
    app.run_frame();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ran, 2);
    EXPECT_NE(out.find("Error in DB queue action: boom"), std::string::npos);
    EXPECT_TRUE(app.state().running);
}

TEST_F(GameAppTest, WindowCloseEndsTheRunAfterTheCurrentFrame) {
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

TEST_F(GameAppTest, ReturnOnTheProfileSceneGoesToTheMenuWhereEscapeQuits) {
    // The key is handled in the first frame; the fade steps start in the next.
    host.push_event(key_down(SDLK_RETURN));
    EXPECT_EQ(frames_until_scene(SCENE_MENU), 16);
    // Escape elsewhere (not in the menu) does not quit.
    app.switch_scene(SCENE_ARTPASS);
    frames_until_scene(SCENE_ARTPASS);
    host.push_event(key_down(SDLK_ESCAPE));
    EXPECT_TRUE(app.run_frame());
    EXPECT_EQ(frames_until_scene(SCENE_MENU), 15);
    host.push_event(key_down(SDLK_ESCAPE));
    EXPECT_FALSE(app.run_frame());
}

TEST_F(GameAppTest, EscapeInTheProfileSceneIsLeftToTheProfileScreen) {
    host.push_event(key_down(SDLK_ESCAPE));
    EXPECT_TRUE(app.run_frame());
    EXPECT_FALSE(app.state().pending_scene);
}

TEST_F(GameAppTest, FingersBecomeMouseEventsInTheNextFrame) {
    SDL_Event down{};
    down.type = SDL_FINGERDOWN;
    down.tfinger.fingerId = 7;
    down.tfinger.x = 0.5f;
    down.tfinger.y = 0.25f;
    host.push_event(down);
    app.run_frame();
    ASSERT_EQ(active_touches.count(7), 1u);
    EXPECT_EQ(active_touches[7], (Point{640, 180}));
    EXPECT_FALSE(app.state().pending_scene) << "the click arrives one frame later";
    app.run_frame();  // the synthetic left-button press reaches the profile stub
    EXPECT_TRUE(app.state().pending_scene);

    SDL_Event up{};
    up.type = SDL_FINGERUP;
    up.tfinger.fingerId = 7;
    host.push_event(up);
    app.run_frame();
    EXPECT_EQ(active_touches.count(7), 0u);
    // A finger that was never down does nothing.
    up.tfinger.fingerId = 99;
    host.push_event(up);
    app.run_frame();
    EXPECT_TRUE(active_touches.empty());
}

TEST_F(GameAppTest, CleanupNetworkIsSafeWithoutASession) {
    app.cleanup_network();
    app.cleanup_network();
    EXPECT_FALSE(app.state().host_ready_to_start);
    EXPECT_FALSE(app.state().client_submitted_draw);
}

TEST_F(GameAppTest, MouseIsCapturedOnlyInARunning3DMatch) {
    is_3d_mode = true;
    app.state().scene = std::string(SCENE_GAME);
    app.run_frame();
    EXPECT_TRUE(host.captured());
    app.state().is_paused = true;
    app.run_frame();
    EXPECT_FALSE(host.captured());
    is_3d_mode = false;
}

TEST_F(GameAppTest, StubScenesDrawTheirName) {
    app.run_frame();
    // Somewhere near the middle of the screen there is ink from the scene name.
    int ink = 0;
    for (int y = 320; y < 400; ++y)
        for (int x = 540; x < 740; ++x) ink += get_pixel(host.screen(), x, y) == COL_NEAR_BLACK;
    EXPECT_GT(ink, 100);
}

#include "storage/storage_fixture.h"

TEST(GameAppProfileStub, ReturnPlaysTheMostRecentProfileOrMakesOne) {
    TempDir dir;
    EnvGuard env;
    env.set("INKCLASH_DATA_DIR", dir / "data");
    env.set("XDG_DATA_HOME", dir / "share");
    set_screen_size(1280, 720);
    HeadlessHost host(1280, 720);
    GameApp app(host);
    app.start();
    host.push_event(key_down(SDLK_RETURN));
    app.run_frame();
    AppState& st = app.state();
    ASSERT_TRUE(st.pid);
    EXPECT_EQ(st.profile_name, "Player");
    ASSERT_TRUE(st.game_serial);
    EXPECT_EQ(st.game_serial->rfind("IC-", 0), 0u);
    EXPECT_EQ(st.db->list_profiles().size(), 1u);
    EXPECT_TRUE(st.pending_scene);

    // A second start picks that same profile instead of making another.
    const int first = *st.pid;
    app.shutdown();
    GameApp again(host);
    again.start();
    host.push_event(key_down(SDLK_RETURN));
    again.run_frame();
    EXPECT_EQ(again.state().pid, first);
    EXPECT_EQ(again.state().db->list_profiles().size(), 1u);
    again.shutdown();
}
