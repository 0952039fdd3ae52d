// The solo match inside the real frame loop: the award is given once, a pause
// swallows keys, the game-over buttons and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/app_events.h"

#include "app/game_app.h"
#include "platform/headless_host.h"
#include "app/solo_session.h"
#include "combat/tuning.h"
#include "match/match_hud.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "storage/storage_fixture.h"

namespace {

using app_events::key_down;
using app_events::left_press;

// Pixels of the frame inside `area` within `tolerance` of `c` in every channel.
int count_near(const SDL_Surface* s, const Rect& area, Color c, int tolerance) {
    // The right and bottom edges are left out and the tolerance is inclusive: with tolerance 12, a
    // channel 12 off still counts and 13 off does not. An area without width or height gives 0.
    int n = 0;
    for (int y = area.y; y < area.bottom(); ++y) {
        for (int x = area.x; x < area.right(); ++x) {
            const Color p = get_pixel(s, x, y);
            if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance) ++n;
        }
    }
    return n;
}

// Starts each test in a running solo match of a new profile, so its stored games and kills begin
// at 0. The tests then write straight into the match state and run single frames to see what the
// loop makes of it.
class SoloFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both data paths must point into the temporary directory before the app starts, or the
        // start would run with the paths of the real environment.
        env.set("INKCLASH_DATA_DIR", dir / "data");
        env.set("XDG_DATA_HOME", dir / "share");
        set_screen_size(1280, 720);
        app.start();
        AppState& st = app.state();
        const auto id = st.db->create_profile("Ann");
        // A failed assertion here ends SetUp, and the test body is then skipped. TearDown still
        // runs.
        ASSERT_TRUE(id);
        st.pid = id;
        st.profile_name = "Ann";
        st.scene = "game";
        begin_solo_match(st, false);
        // Bots far away and quiet, so only the test decides what happens.
        for (Bot& b : st.match.bots) {
            // The cooldown outlasts any run of frames in these tests. The bots are not frozen
            // though, so a test that runs many frames must allow for them walking up.
            b.x = 100;
            b.y = 620;
            b.shoot_cd = 1000000;
        }
    }
    void TearDown() override { app.shutdown(); }

    // Reads the count back from the database, not from the app state, so an award that was never
    // stored does not show. It needs a profile to be set.
    int stored_games() { return app.state().db->get_progress(*app.state().pid).value().total_games; }
    // Presses at `at` with the frame's pointer there too.
    void click(Point at) {
        // Pushes a press without a release and runs one frame, so the buttons clicked through here
        // must react to the press itself.
        host.set_mouse(at);
        host.push_event(left_press(at));
        app.run_frame();
    }

    // Members are destroyed in reverse order: the app goes before the host it was built on, and
    // the directory goes last, after the environment guard. Keep this order.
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
    // Clearing the alive flag is enough to end the match at the next frame; the hit points are
    // left as they are.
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
    // Taken after the pause has begun, so the exact comparison below catches even one step of
    // movement.
    const double x = st.match.player->x;
    host.push_event(key_down(SDLK_ESCAPE));  // does not leave the pause menu
    host.push_event(key_down(SDLK_F11));     // nor toggles full screen
    host.set_key(SDL_SCANCODE_D, true);      // nor moves the fighter
    // One frame receives two key events and a held key together, so both ways of reading the
    // keyboard are tested against the pause.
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
    // Until the fade ends the scene is still the game, with the menu merely pending, so the loop
    // goes on running frames with a dead fighter. That is where a second award could slip in.
    st.match.player->alive = false;
    while (st.scene == "game") app.run_frame();
    EXPECT_EQ(stored_games(), 1) << "one award per match";
    EXPECT_EQ(st.total_kills, 2);
}

TEST_F(SoloFlowTest, RestartFromThePauseMenuPaysNothing) {
    AppState& st = app.state();
    st.match.match_kills = 4;
    st.match.is_paused = true;
    // No frame has run since the match began, so the button's rectangle has to be in place before
    // the pause menu is first drawn.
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
    // Ten frames at 3.6 a frame make 36.
    EXPECT_NEAR(st.match.player->x - x, 36.0, 1e-9);

    host.set_mouse(Point{1000, 360});
    // Sets the held state of the button without any press event, so the shot comes from polling
    // the mouse.
    host.set_left_held(true);
    app.run_frame();
    host.set_left_held(false);
    ASSERT_FALSE(st.match.projectiles.empty());
    EXPECT_GT(st.match.projectiles.back().vx, 0) << "aimed at the pointer";
}

TEST_F(SoloFlowTest, TheFighterMovesThroughTheSafeStartWhileNoBotAttacks) {
    AppState& st = app.state();
    begin_solo_match(st, false);  // a fresh match: the safe start has not begun to run
    MatchState& m = st.match;
    // The new match brings its own bots, so the quieting done in SetUp has to be repeated before
    // two of them are placed by hand.
    for (Bot& b : m.bots) {
        b.x = 100;
        b.y = 620;
        b.shoot_cd = 1000000;
    }
    Bot& shooter = m.bots[0];
    shooter.x = m.player->x - 150;
    shooter.y = m.player->y;
    // A cooldown of 30 would run out well inside the tested frames, so a missing shot is owed to
    // the safe start and not to the cooldown.
    shooter.shoot_cd = 30;
    Bot& bomber = m.bots[1];
    // Puts this bot in the fighter's way: at 3.6 a frame the fighter passes a point 40 ahead in
    // its 12th frame (43.2), so the two meet during the safe start.
    bomber.x = m.player->x + 40;
    bomber.y = m.player->y;
    const double x0 = m.player->x;
    host.set_key(SDL_SCANCODE_D, true);
    for (int i = 0; i < 30; ++i) app.run_frame();
    host.set_key(SDL_SCANCODE_D, false);
    EXPECT_NEAR(m.player->x - x0, 30 * PLAYER_SPEED, 1e-9) << "the keys work from the first frame";
    // Counts on from the 30 frames already run, so the total is exactly the length of the safe
    // start.
    for (int i = 30; i < SAFE_START_FRAMES; ++i) app.run_frame();
    EXPECT_EQ(m.player->hp, PLAYER_MAX_HP);
    EXPECT_TRUE(bomber.alive);
    EXPECT_EQ(std::count_if(m.projectiles.begin(), m.projectiles.end(), [](const Projectile& s) { return s.owner_id < 0; }),
              0);
    // Stops at the first damage and gives up after 180 frames, so bots that never attack fail the
    // test instead of hanging it.
    for (int i = 0; i < 180 && m.player->hp == PLAYER_MAX_HP; ++i) app.run_frame();
    EXPECT_LT(m.player->hp, PLAYER_MAX_HP) << "after two seconds the bots attack";
}

TEST_F(SoloFlowTest, ADeathBooksTheTimeSurvivedAndTheCardShowsItBesideTheBest) {
    AppState& st = app.state();
    // The frame in which the fighter dies counts as well: 89 here and that one make 90.
    for (int i = 0; i < 89; ++i) app.run_frame();
    st.match.player->alive = false;
    app.run_frame();
    ASSERT_TRUE(st.match.game_over);
    ASSERT_TRUE(st.match.survival);
    EXPECT_EQ(st.match.survival->survived_frames, 90);
    EXPECT_EQ(st.match.survival->best_frames, 90);
    EXPECT_TRUE(st.match.survival->new_best) << "the profile's first match";
    EXPECT_EQ(st.db->read_best_survival(*st.pid).row, 90);
    app.run_frame();
    // The right half of the card's time line: on a 1280 by 720 screen x runs from 640 to 859 and y
    // from 342 to 365. The same area is checked again later for having no gold.
    const Rect time_line{SCREEN_W / 2, SCREEN_H / 2 - 18, 220, 24};
    EXPECT_GT(count_near(host.screen(), time_line, COL_GOLD, 12), 60) << "NEW BEST! on the card";

    // R: a shorter match keeps the best, and the card says so.
    host.push_event(key_down(SDLK_r));
    app.run_frame();
    ASSERT_FALSE(st.match.game_over);
    EXPECT_FALSE(st.match.survival) << "a fresh match has no end card yet";
    // The frame of R, these 29 and the frame of the death add up to 31, below the best of 90.
    for (int i = 0; i < 29; ++i) app.run_frame();
    st.match.player->alive = false;
    app.run_frame();
    ASSERT_TRUE(st.match.survival);
    EXPECT_EQ(st.match.survival->survived_frames, 31) << "the frame of R runs the new match's first step";
    EXPECT_EQ(st.match.survival->best_frames, 90);
    EXPECT_FALSE(st.match.survival->new_best);
    EXPECT_EQ(st.db->read_best_survival(*st.pid).row, 90);
    app.run_frame();
    EXPECT_EQ(count_near(host.screen(), time_line, COL_GOLD, 12), 0);
    EXPECT_GT(count_near(host.screen(), Rect{SCREEN_W / 2 - 200, SCREEN_H / 2 - 18, 400, 24}, COL_NEAR_BLACK, 20), 100)
        << "the time and the best";

    // A match quit from the pause menu is no survival: the best stays.
    host.push_event(key_down(SDLK_r));
    app.run_frame();
    for (int i = 0; i < 150; ++i) app.run_frame();  // too soon for any bot to reach the fighter
    host.push_event(key_down(SDLK_ESCAPE));
    app.run_frame();
    click(Point{st.pause_quit.rect.centerx(), st.pause_quit.rect.centery()});
    // This match ran over 150 frames, more than the best of 90, so booking it as a survival would
    // have changed the stored value.
    EXPECT_EQ(st.db->read_best_survival(*st.pid).row, 90);
}

}  // namespace
