// The settings screen's choices through the real frame loop: touch controls,
// full screen, graphics quality and the keys are stored, come back at the next
// start (full screen reaching the window at start), and a damaged stored value
// falls back to its default. Keys are rebound by a click and a key press, the
// game's own keys are refused with the reason, and a match uses the new key at once.
#include <gtest/gtest.h>

#include "app/app_events.h"

#include <optional>
#include <string>

#include "app/game_app.h"
#include "platform/headless_host.h"
#include "app/saved_settings.h"
#include "app/solo_session.h"
#include "app/sound_setting.h"
#include "combat/tuning.h"
#include "platform/program_values.h"
#include "render/top_nav.h"
#include "screens/settings_screen.h"
#include "storage/sql_statement.h"
#include "storage/storage_fixture.h"
#include "storage/store_test_access.h"

namespace {

using app_events::centre;
using app_events::key_down;
using app_events::left_press;
using app_events::left_release;
using app_events::scan_down;

constexpr int box(GameAction a, int slot) { return static_cast<int>(a) * KEYS_PER_ACTION + slot; }

class SettingsKeptTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("INKCLASH_DATA_DIR", dir / "data");
        env.set("XDG_DATA_HOME", dir / "share");
        set_screen_size(1280, 720);
        app.start();
    }
    void TearDown() override { app.shutdown(); }

    AppState& st() { return app.state(); }
    void click(Point at) {
        host.set_mouse(at);
        host.push_event(left_press(at));
        host.push_event(left_release(at));
        app.run_frame();
    }
    void key(const SDL_Event& e) {
        host.push_event(e);
        app.run_frame();
    }
    // A loaded profile on the settings screen, drawn once (its rectangles exist).
    void open_settings() {
        const auto id = st().db->create_profile("Kit");
        ASSERT_TRUE(id);
        st().pid = id;
        st().profile_name = "Kit";
        st().scene = SCENE_SETTINGS;
        app.run_frame();
        ASSERT_EQ(st().settings_rects.key_boxes.size(), static_cast<size_t>(GAME_ACTION_COUNT * KEYS_PER_ACTION));
    }
    void click_box(GameAction a, int slot) { click(centre(st().settings_rects.key_boxes.at(box(a, slot)))); }
    // The match's bots far away in a corner, not shooting or moving (no shot meets them).
    void quiet_bots() {
        for (Bot& b : st().match.bots) {
            b.x = 100;
            b.y = 620;
            b.shoot_cd = 1000000;
        }
        st().enemies_frozen = true;
    }
    std::optional<std::string> stored(const char* k) { return st().db->read_global_setting(k, "a test row").row; }

    TempDir dir;
    EnvGuard env;
    HeadlessHost host{1280, 720};
    GameApp app{host};
};

TEST_F(SettingsKeptTest, DisplayChoicesAreStoredAndComeBackAtTheNextStart) {
    open_settings();
    const DisplaySettings defaults = st().display;
    ASSERT_FALSE(defaults.mobile_controls_enabled);
    ASSERT_FALSE(defaults.is_fullscreen);
    ASSERT_EQ(defaults.graphics_quality, 2);

    click(centre(*st().settings_rects.mobile_controls));
    click(centre(st().settings_rects.quality.at(0)));
    click(centre(*st().settings_rects.fullscreen));
    EXPECT_TRUE(host.fullscreen());
    // Rows an older copy of the game skips over: plain texts under their own keys.
    EXPECT_EQ(stored(MOBILE_CONTROLS_KEY), "1");
    EXPECT_EQ(stored(GRAPHICS_QUALITY_KEY), "0");
    EXPECT_EQ(stored(FULLSCREEN_KEY), "1");
    app.shutdown();

    // The next run: a window that starts windowed is put in full screen at start.
    HeadlessHost next_host{1280, 720};
    GameApp next(next_host);
    next.start();
    EXPECT_TRUE(next_host.fullscreen()) << "full screen is applied at start";
    EXPECT_TRUE(next.state().display.is_fullscreen);
    EXPECT_TRUE(next.state().display.mobile_controls_enabled);
    EXPECT_EQ(next.state().display.graphics_quality, 0);

    // F11 is the same switch, stored too.
    next.state().scene = SCENE_MENU;
    next_host.push_event(key_down(SDLK_F11));
    next.run_frame();
    EXPECT_FALSE(next_host.fullscreen());
    EXPECT_EQ(next.state().db->read_global_setting(FULLSCREEN_KEY, "a test row").row, "0");
    next.shutdown();
    app.start();  // TearDown shuts the fixture's app down again
}

TEST_F(SettingsKeptTest, ADamagedStoredValueFallsBackToItsDefault) {
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {
        {MOBILE_CONTROLS_KEY, "yes"}, {MOBILE_CONTROLS_KEY, ""},     {MOBILE_CONTROLS_KEY, "11"},
        {FULLSCREEN_KEY, "true"},     {FULLSCREEN_KEY, " 1"},        {GRAPHICS_QUALITY_KEY, "7"},
        {GRAPHICS_QUALITY_KEY, "-1"}, {GRAPHICS_QUALITY_KEY, "2.5"}, {GRAPHICS_QUALITY_KEY, "01"},
        {KEY_BINDINGS_KEY, "{\"super\": [\"W\", \"\"]}"},             {KEY_BINDINGS_KEY, "garbage"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(st().db->store_global_setting(c.key, c.value, "store a test row", false));
        app.shutdown();
        HeadlessHost next_host{1280, 720};
        GameApp next(next_host);
        next.start();
        const DisplaySettings& d = next.state().display;
        EXPECT_FALSE(d.mobile_controls_enabled) << c.key << "=" << c.value;
        EXPECT_FALSE(d.is_fullscreen) << c.key << "=" << c.value;
        EXPECT_FALSE(next_host.fullscreen()) << c.key << "=" << c.value;
        EXPECT_EQ(d.graphics_quality, 2) << c.key << "=" << c.value;
        EXPECT_EQ(next.state().key_bindings, KeyBindings{}) << c.key << "=" << c.value;
        next.shutdown();
        app.start();
        st().db->store_global_setting(c.key, "-", "clear a test row", false);
    }
}

TEST_F(SettingsKeptTest, AReboundKeyIsStoredUsedAtOnceAndKeptForTheNextRun) {
    open_settings();
    click_box(GameAction::super, 0);
    ASSERT_EQ(st().key_waiting, box(GameAction::super, 0));
    key(scan_down(SDL_SCANCODE_Q));
    EXPECT_FALSE(st().key_waiting);
    EXPECT_EQ(st().key_bindings.key(GameAction::super, 0), SDL_SCANCODE_Q);
    EXPECT_EQ(st().key_message, "Super is now Q");
    const std::optional<std::string> row = stored(KEY_BINDINGS_KEY);
    ASSERT_TRUE(row);
    EXPECT_EQ(parse_key_bindings(*row), st().key_bindings);

    // In a match Q fires the super, Space no longer does.
    st().scene = SCENE_GAME;
    begin_solo_match(st(), false);
    quiet_bots();
    PlayerState& p = *st().match.player;
    p.super_unlocked = true;
    p.super_charge = SUPER_CHARGE_MAX;
    key(scan_down(SDL_SCANCODE_SPACE, SDLK_SPACE));
    EXPECT_EQ(p.super_charge, SUPER_CHARGE_MAX) << "Space is free now";
    key(scan_down(SDL_SCANCODE_Q));
    EXPECT_LT(p.super_charge, 1) << "Q fired the super";
    ASSERT_FALSE(st().match.projectiles.empty());
    EXPECT_TRUE(st().match.projectiles.back().is_super);
    ASSERT_FALSE(st().match.is_paused);

    app.shutdown();
    HeadlessHost next_host{1280, 720};
    GameApp next(next_host);
    next.start();
    EXPECT_EQ(next.state().key_bindings.key(GameAction::super, 0), SDL_SCANCODE_Q);
    next.shutdown();
    app.start();
}

TEST_F(SettingsKeptTest, WhileWaitingTheGamesOwnKeysAreRefusedAndEscapeCancels) {
    open_settings();
    const bool sound = app.sound_on();
    click_box(GameAction::hyper, 0);
    key(scan_down(SDL_SCANCODE_F11, SDLK_F11));
    EXPECT_FALSE(host.fullscreen()) << "F11 waiting for a key neither binds nor switches";
    EXPECT_TRUE(st().key_message_refused);
    EXPECT_EQ(st().key_message, "F11 is kept for full screen: pick another key");

    click_box(GameAction::hyper, 0);
    key(scan_down(SDL_SCANCODE_M));
    EXPECT_EQ(app.sound_on(), sound) << "M waiting for a key is not the sound key";
    EXPECT_EQ(st().key_message, "M is kept for sound on/off: pick another key");

    click_box(GameAction::hyper, 1);
    key(scan_down(SDL_SCANCODE_A));
    EXPECT_EQ(st().key_message, "A is already used for Move left: pick another key");
    EXPECT_EQ(st().key_bindings, KeyBindings{});

    click_box(GameAction::hyper, 0);
    key(scan_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_FALSE(st().key_waiting);
    EXPECT_FALSE(st().pending_scene) << "Escape cancels the wait, it does not leave the screen";
    EXPECT_EQ(st().key_message, "No change: Hypercharge keeps H");
    EXPECT_FALSE(stored(KEY_BINDINGS_KEY)) << "nothing was stored";

    // Pause's Escape box is fixed and says why; Escape then leaves as always.
    click_box(GameAction::pause, 0);
    EXPECT_FALSE(st().key_waiting);
    EXPECT_TRUE(st().key_message_refused);
    key(key_down(SDLK_ESCAPE));
    EXPECT_EQ(st().pending_scene, std::optional<std::string>(SCENE_MENU));
}

TEST_F(SettingsKeptTest, ResetRestoresTheDefaultKeysAndLeavingEndsAWait) {
    open_settings();
    click_box(GameAction::move_right, 0);
    key(scan_down(SDL_SCANCODE_L));
    click_box(GameAction::pause, 1);
    key(scan_down(SDL_SCANCODE_P));
    ASSERT_NE(st().key_bindings, KeyBindings{});

    // The match moves by L and pauses by P (Escape still pauses too).
    st().scene = SCENE_GAME;
    begin_solo_match(st(), false);
    quiet_bots();
    const double x = st().match.player->x;
    host.set_key(SDL_SCANCODE_L, true);
    app.run_frame();
    host.set_key(SDL_SCANCODE_L, false);
    EXPECT_GT(st().match.player->x, x);
    key(scan_down(SDL_SCANCODE_P));
    EXPECT_TRUE(st().match.is_paused);
    st().match.is_paused = false;

    st().scene = SCENE_SETTINGS;
    app.run_frame();
    click(centre(*st().settings_rects.reset_keys));
    EXPECT_EQ(st().key_bindings, KeyBindings{});
    EXPECT_EQ(parse_key_bindings(stored(KEY_BINDINGS_KEY).value_or("")), KeyBindings{});

    // A tab click while a box waits ends the wait: the next screen's keys are keys again.
    click_box(GameAction::super, 0);
    ASSERT_TRUE(st().key_waiting);
    click(centre(nav_tab_rect(SCREEN_W, TAB_PLAY)));
    EXPECT_FALSE(st().key_waiting);
}

TEST_F(SettingsKeptTest, AChoiceTheDatabaseRefusesLastsThisRunAndThePlayerIsTold) {
    open_settings();
    // A database that refuses these rows (a full disk behaves the same).
    sql_exec(StoreTestAccess::con(*st().db),
             "CREATE TRIGGER refuse_choice BEFORE INSERT ON settings WHEN NEW.key IN "
             "('mobile_controls', 'key_bindings', 'fullscreen') BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    testing::internal::CaptureStdout();
    click(centre(*st().settings_rects.mobile_controls));
    EXPECT_TRUE(st().display.mobile_controls_enabled) << "the switch works for this run";
    EXPECT_TRUE(st().key_message_refused);
    EXPECT_EQ(st().key_message, "Could not save this choice: it lasts until the game ends");

    click_box(GameAction::super, 0);
    key(scan_down(SDL_SCANCODE_Q));
    EXPECT_EQ(st().key_bindings.key(GameAction::super, 0), SDL_SCANCODE_Q);
    EXPECT_TRUE(st().key_message_refused);
    EXPECT_EQ(st().key_message, "Super is now Q (not saved: it lasts until the game ends)");

    click(centre(*st().settings_rects.fullscreen));
    EXPECT_TRUE(host.fullscreen());
    EXPECT_EQ(st().key_message, "Could not save this choice: it lasts until the game ends");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Inkclash] Could not store the touch-controls setting"), std::string::npos) << out;
    EXPECT_FALSE(stored(MOBILE_CONTROLS_KEY));
    EXPECT_FALSE(stored(KEY_BINDINGS_KEY));
}

}  // namespace
