// The solo match inside the real frame loop: the award is given once, a pause
// swallows keys, the game-over buttons and keys.
#include <gtest/gtest.h>

#include "app/app_events.h"

#include "app/game_app.h"
#include "app/solo_session.h"
#include "combat/tuning.h"
#include "match/match_hud.h"
#include "platform/program_values.h"
#include "storage/storage_fixture.h"

namespace {

using app_events::key_down;
using app_events::left_press;

class SoloFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("INKCLASH_DATA_DIR", dir / "data");
        env.set("XDG_DATA_HOME", dir / "share");
        set_screen_size(1280, 720);
        app.start();
        AppState& st = app.state();
        const auto id = st.db->create_profile("Ann");
        ASSERT_TRUE(id);
        st.pid = id;
        st.profile_name = "Ann";
        st.scene = "game";
        begin_solo_match(st, false);
        // Bots far away and quiet, so only the test decides what happens.
        for (Bot& b : st.match.bots) {
            b.x = 100;
            b.y = 620;
            b.shoot_cd = 1000000;
        }
    }
    void TearDown() override { app.shutdown(); }

    int stored_games() { return app.state().db->get_progress(*app.state().pid).value().total_games; }
    // Presses at `at` with the frame's pointer there too.
    void click(Point at) {
        host.set_mouse(at);
        host.push_event(left_press(at));
        app.run_frame();
    }

    TempDir dir;
    EnvGuard env;
    HeadlessHost host{1280, 720};
    GameApp app{host};
};

TEST_F(SoloFlowTest, DeathAwardsOnceAndEscapeAfterwardsAwardsNothing) {
    AppState& st = app.state();
    st.match.player->hp = 0;
    st.match.player->alive = false;
    st.match.match_kills = 3;
    app.run_frame();
    EXPECT_TRUE(st.match.game_over);
    EXPECT_EQ(stored_games(), 1);
    EXPECT_EQ(st.total_kills, 3);
    app.run_frame();  // the step no longer runs
    EXPECT_EQ(stored_games(), 1);

    host.push_event(key_down(SDLK_ESCAPE));
    app.run_frame();
    EXPECT_EQ(st.pending_scene, std::optional<std::string>("menu"));
    EXPECT_EQ(stored_games(), 1) << "leaving a finished match books nothing more";
}

TEST_F(SoloFlowTest, RetryAndRStartAFreshMatchWithoutAnotherAward) {
    AppState& st = app.state();
    st.match.player->alive = false;
    app.run_frame();
    ASSERT_TRUE(st.match.game_over);
    click(Point{game_over_retry_rect().centerx(), game_over_retry_rect().centery()});
    EXPECT_FALSE(st.match.game_over);
    EXPECT_TRUE(st.match.player->alive);
    EXPECT_EQ(stored_games(), 1);

    st.match.player->alive = false;
    app.run_frame();
    host.push_event(key_down(SDLK_r));
    app.run_frame();
    EXPECT_FALSE(st.match.game_over);
    EXPECT_EQ(stored_games(), 2) << "one award per finished match";

    st.match.player->alive = false;
    app.run_frame();
    click(Point{game_over_menu_rect().centerx(), game_over_menu_rect().centery()});
    EXPECT_EQ(st.pending_scene, std::optional<std::string>("menu"));
    EXPECT_EQ(stored_games(), 3);
}

TEST_F(SoloFlowTest, APauseSwallowsKeysAndQuitToMenuAwardsTheKillsSoFar) {
    AppState& st = app.state();
    st.match.match_kills = 2;
    host.push_event(key_down(SDLK_ESCAPE));
    app.run_frame();
    ASSERT_TRUE(st.match.is_paused);
    const double x = st.match.player->x;
    host.push_event(key_down(SDLK_ESCAPE));  // does not leave the pause menu
    host.push_event(key_down(SDLK_F11));     // nor toggles full screen
    host.set_key(SDL_SCANCODE_D, true);      // nor moves the fighter
    app.run_frame();
    host.set_key(SDL_SCANCODE_D, false);
    EXPECT_TRUE(st.match.is_paused);
    EXPECT_FALSE(app.state().display.is_fullscreen);
    EXPECT_EQ(st.match.player->x, x);
    EXPECT_FALSE(st.pending_scene);

    click(Point{st.pause_quit.rect.centerx(), st.pause_quit.rect.centery()});
    EXPECT_FALSE(st.match.is_paused);
    EXPECT_EQ(st.pending_scene, std::optional<std::string>("menu"));
    EXPECT_EQ(stored_games(), 1);
    EXPECT_EQ(st.total_kills, 2);

    // The match is booked: a death during the fade to the menu pays nothing more.
    st.match.player->hp = 0;
    st.match.player->alive = false;
    while (st.scene == "game") app.run_frame();
    EXPECT_EQ(stored_games(), 1) << "one award per match";
    EXPECT_EQ(st.total_kills, 2);
}

TEST_F(SoloFlowTest, RestartFromThePauseMenuPaysNothing) {
    AppState& st = app.state();
    st.match.match_kills = 4;
    st.match.is_paused = true;
    click(Point{st.pause_restart.rect.centerx(), st.pause_restart.rect.centery()});
    EXPECT_FALSE(st.match.is_paused);
    EXPECT_EQ(st.match.match_kills, 0);
    EXPECT_EQ(stored_games(), 0);
}

TEST_F(SoloFlowTest, HeldKeysMoveAndAHeldButtonFires) {
    AppState& st = app.state();
    const double x = st.match.player->x;
    host.set_key(SDL_SCANCODE_D, true);
    for (int i = 0; i < 10; ++i) app.run_frame();
    host.set_key(SDL_SCANCODE_D, false);
    EXPECT_NEAR(st.match.player->x - x, 36.0, 1e-9);

    host.set_mouse(Point{1000, 360});
    host.set_left_held(true);
    app.run_frame();
    host.set_left_held(false);
    ASSERT_FALSE(st.match.projectiles.empty());
    EXPECT_GT(st.match.projectiles.back().vx, 0) << "aimed at the pointer";
}

}  // namespace
