// Gamepads through the real frame loop, with SDL's virtual pads (no hardware):
// in a solo match the left stick moves, the right stick aims, the right
// trigger fires and the buttons fire the super and pause; pads come and go and
// only the first plays; outside a match the stick moves the pointer, A clicks
// where it points and B is Escape; Start on the ready card starts the match.
#include <gtest/gtest.h>

#include "app/app_events.h"

#include <cmath>
#include <memory>

#include "app/game_app.h"
#include "platform/headless_host.h"
#include "app/nav_actions.h"
#include "app/solo_session.h"
#include "combat/tuning.h"
#include "platform/gamepads.h"
#include "platform/num.h"
#include "platform/program_values.h"
#include "platform/virtual_gamepad.h"
#include "screens/settings_screen.h"
#include "storage/storage_fixture.h"

namespace {

using app_events::centre;

class GamepadFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { started_ = Gamepads::start_subsystem(); }

    void SetUp() override {
        if (!started_) GTEST_SKIP() << "SDL's game-controller subsystem does not start here";
        env.set("INKCLASH_DATA_DIR", dir / "data");
        env.set("XDG_DATA_HOME", dir / "share");
        set_screen_size(1280, 720);
        app.start();
        const auto id = st().db->create_profile("Pat");
        ASSERT_TRUE(id);
        st().pid = id;
        st().profile_name = "Pat";
        host.set_mouse(Point{1000, 600});
    }
    void TearDown() override {
        if (started_) app.shutdown();
    }

    AppState& st() { return app.state(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) app.run_frame();
    }
    // Plugs a pad in and runs frames until the game has opened it.
    std::unique_ptr<VirtualGamepad> plug(int expected_count) {
        auto pad = std::make_unique<VirtualGamepad>();
        EXPECT_TRUE(pad->ok()) << pad->error();
        for (int i = 0; i < 10 && app.gamepads().count() < expected_count; ++i) app.run_frame();
        EXPECT_EQ(app.gamepads().count(), expected_count);
        return pad;
    }
    // A button pressed and released, each seen by one frame.
    void tap(VirtualGamepad& pad, const char* button) {
        pad.set_button(button, true);
        frames(2);
        pad.set_button(button, false);
        frames(2);
    }
    // A solo match with quiet bots far away, so only the pad decides what happens.
    PlayerState& start_match() {
        st().scene = SCENE_GAME;
        begin_solo_match(st(), false);
        for (Bot& b : st().match.bots) {
            b.x = 100;
            b.y = 620;
            b.shoot_cd = 1000000;
        }
        st().enemies_frozen = true;
        return *st().match.player;
    }
    int fighter_shots() {
        int n = 0;
        for (const Projectile& p : app.state().match.projectiles) n += p.owner_id >= 0 ? 1 : 0;
        return n;
    }

    static inline bool started_ = false;
    TempDir dir;
    EnvGuard env;
    HeadlessHost host{1280, 720};
    GameApp app{host};
};

TEST_F(GamepadFlowTest, APadMovesAimsAndFiresInASoloMatch) {
    auto pad = plug(1);
    PlayerState& p = start_match();
    const double x0 = p.x, y0 = p.y;

    // The left stick walks right at the fighter's speed.
    pad->set_axis("leftx", 32767);
    frames(11);
    EXPECT_GT(p.x - x0, 9 * PLAYER_SPEED);
    EXPECT_NEAR(p.y, y0, 1e-9);
    // A stick resting a little off centre does nothing.
    pad->set_axis("leftx", 5000);
    frames(2);
    const double x1 = p.x;
    frames(5);
    EXPECT_EQ(p.x, x1);
    pad->set_axis("leftx", 0);

    // The right stick aims up, the trigger fires that way.
    ASSERT_EQ(fighter_shots(), 0);
    pad->set_axis("righty", -32767);
    pad->set_axis("righttrigger", 32767);
    frames(4);
    EXPECT_NEAR(p.facing, -num::PI / 2, 1e-6);
    ASSERT_GT(fighter_shots(), 0);
    for (const Projectile& s : st().match.projectiles) {
        if (s.owner_id >= 0) {
            EXPECT_LT(s.vy, 0) << "shots fly up";
        }
    }
    // Let go: the trigger stops, the aim holds (the mouse far away does not take it).
    pad->set_axis("righttrigger", 0);
    pad->set_axis("righty", 0);
    frames(2);
    st().match.projectiles.clear();
    frames(40);
    EXPECT_EQ(fighter_shots(), 0) << "no new shots once the trigger is up";
    EXPECT_NEAR(p.facing, -num::PI / 2, 1e-6);
    // The real mouse moving takes the aim back.
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 1000;
    motion.motion.y = 600;
    host.push_event(motion);
    frames(2);
    EXPECT_NEAR(p.facing, std::atan2(600 - p.y, 1000 - p.x), 1e-6);
}

TEST_F(GamepadFlowTest, ButtonsFireTheSuperAndStartPausesUntilResumeIsClicked) {
    auto pad = plug(1);
    PlayerState& p = start_match();
    p.super_unlocked = true;
    p.super_charge = SUPER_CHARGE_MAX;
    tap(*pad, "rightshoulder");
    EXPECT_LT(p.super_charge, SUPER_CHARGE_MAX) << "RB fired the super";
    bool super_shot = false;
    for (const Projectile& s : st().match.projectiles) super_shot = super_shot || s.is_super;
    EXPECT_TRUE(super_shot);

    tap(*pad, "start");
    ASSERT_TRUE(st().match.is_paused);
    tap(*pad, "b");  // Escape does nothing while paused
    EXPECT_TRUE(st().match.is_paused);
    EXPECT_FALSE(st().pending_scene);
    // A clicks where the pointer is: on Resume.
    host.set_mouse(centre(st().pause_resume.rect));
    frames(1);
    tap(*pad, "a");
    EXPECT_FALSE(st().match.is_paused);
}

TEST_F(GamepadFlowTest, OnlyTheFirstPadPlaysAndTheNextTakesOverWhenItGoes) {
    auto first = plug(1);
    auto second = plug(2);
    PlayerState& p = start_match();
    const double x0 = p.x;
    second->set_axis("leftx", 32767);
    frames(10);
    EXPECT_EQ(p.x, x0) << "the second pad waits its turn";
    tap(*second, "start");
    EXPECT_FALSE(st().match.is_paused) << "its buttons too";

    first.reset();  // unplugged
    frames(3);
    EXPECT_EQ(app.gamepads().count(), 1);
    frames(5);
    EXPECT_GT(p.x, x0) << "the second pad plays now";
    second.reset();
    frames(3);
    EXPECT_FALSE(app.gamepads().connected());
    const double x1 = p.x;
    frames(3);
    EXPECT_EQ(p.x, x1) << "no pad, no movement";
}

TEST_F(GamepadFlowTest, OutsideAMatchTheStickMovesThePointerAClicksAndBIsEscape) {
    auto pad = plug(1);
    st().scene = SCENE_SETTINGS;
    frames(1);
    const Rect touch = *st().settings_rects.mobile_controls;
    const bool touch_on = st().display.mobile_controls_enabled;
    // The pointer starts left of the touch switch; the D-pad walks it right.
    host.set_mouse(Point{touch.x - 90, touch.centery()});
    frames(1);
    pad->set_button("dpright", true);
    for (int i = 0; i < 40 && st().mouse.x < touch.x + 10; ++i) frames(1);
    pad->set_button("dpright", false);
    frames(2);
    ASSERT_TRUE(touch.contains(st().mouse)) << st().mouse.x << "," << st().mouse.y;
    EXPECT_EQ(host.mouse_position(), st().mouse) << "the visible pointer follows";
    tap(*pad, "a");
    EXPECT_EQ(st().display.mobile_controls_enabled, !touch_on) << "A clicked the switch";

    // The left stick moves it too, faster at full tilt.
    const Point before = st().mouse;
    pad->set_axis("lefty", 32767);
    frames(6);
    pad->set_axis("lefty", 0);
    frames(2);
    EXPECT_GT(st().mouse.y - before.y, 30);
    EXPECT_EQ(st().mouse.x, before.x);

    tap(*pad, "b");
    EXPECT_EQ(st().pending_scene, std::optional<std::string>(SCENE_MENU)) << "B is Escape";
}

TEST_F(GamepadFlowTest, StartOnTheReadyCardStartsTheMatch) {
    auto pad = plug(1);
    st().scene = SCENE_DRAW;
    open_new_studio(st());  // FIGHT! was pressed in this studio
    st().solo_ready_to_start = true;
    frames(1);
    tap(*pad, "start");
    EXPECT_EQ(st().pending_scene, std::optional<std::string>(SCENE_GAME));
    EXPECT_TRUE(st().match.player);
    EXPECT_FALSE(st().solo_ready_to_start);
}

}  // namespace
