// A whole game on a headless host with its own data folder, driven through
// the real frame loop by events: the fixture the app tests that play as a
// player (clicks, keys, tabs, the profile screen) build on.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "app/app_events.h"
#include "app/game_app.h"
#include "online/lobby_test_support.h"
#include "platform/headless_host.h"
#include "platform/program_values.h"
#include "render/top_nav.h"

class GameAppFixture : public testing::Test {
protected:
    void SetUp() override {
        app.state().shared->actions.drain();
        data_.emplace("INKCLASH_DATA_DIR", dir_.file("data"));
        mirrors_.emplace("XDG_DATA_HOME", dir_.file("share"));
        set_screen_size(1280, 720);
        app.start();
    }
    void TearDown() override {
        app.state().shared->actions.drain();
        app.shutdown();
    }

    AppState& st() { return app.state(); }

    // One frame with the pointer at `at` and a press (and release) there.
    void click(Point at) {
        host.set_mouse(at);
        host.push_event(app_events::left_press(at));
        host.push_event(app_events::left_release(at));
        app.run_frame();
    }
    void press(SDL_Keycode k) {
        host.push_event(app_events::key_down(k));
        app.run_frame();
    }
    void tab(int i) { click(app_events::centre(nav_tab_rect(SCREEN_W, i))); }
    // Runs frames until the scene settles (no fade, nothing pending).
    void settle() {
        for (int i = 0; i < 60 && (st().pending_scene || st().fade.active()); ++i) app.run_frame();
        ASSERT_FALSE(st().pending_scene);
    }
    // Creates a profile through the screen: the create button, the name, Return, PROCEED.
    void create_profile_through_screen(const char* name) {
        app.run_frame();  // the screen is drawn once, so its buttons are placed
        click(app_events::centre(Rect{SCREEN_W / 2 - 80, SCREEN_H - 100, 160, 44}));
        host.push_event(app_events::text_input(name));
        press(SDLK_RETURN);
        ASSERT_TRUE(st().profile_screen->show_dimension_picker);
        click(app_events::centre(Rect{SCREEN_W / 2 - 60, SCREEN_H / 2 + 50, 120, 38}));
        settle();
    }

    lobby_test::TempDir dir_;
    std::optional<lobby_test::EnvVar> data_, mirrors_;
    HeadlessHost host{1280, 720};
    GameApp app{host};
};
