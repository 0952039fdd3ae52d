// The way into a match through the real frame loop, driven by events only:
// the profile screen's choice and the locker rule, the navigation bar's
// precedence and its endings, the studio's FIGHT! and the ready overlay, the
// settings clicks, and shop purchases against the real lobby server.
#include <gtest/gtest.h>

#include "app/app_fixture.h"

#include <chrono>
#include <functional>
#include <thread>

#include "app/game_app.h"
#include "platform/headless_host.h"
#include "app/locker_rule.h"
#include "app/sound_setting.h"
#include "combat/tuning.h"
#include "online/lobby_client.h"
#include "online/lobby_test_support.h"
#include "platform/program_values.h"
#include "screens/main_menu.h"
#include "screens/marketplace_screen.h"
#include "screens/profile_screen.h"
#include "screens/settings_screen.h"
#include "render/top_nav.h"

using namespace std::chrono_literals;

namespace {

using app_events::key_down;
using app_events::text_input;
using app_events::left_press;
using app_events::left_release;
using app_events::centre;

class InputChainTest : public GameAppFixture {
protected:
    void TearDown() override {
        GameAppFixture::TearDown();
        app.state().shared->matchmaking_state = MatchmakingState::idle;
        app.state().shared->matchmaking_cancel = false;
    }
    // Makes `pid`'s projectile drawing fully transparent: the locker is incomplete.
    void erase_projectile(int pid) {
        SurfacePtr blank = make_surface(40, 40);
        ASSERT_TRUE(st().db->save_art(pid, "proj", blank.get()));
    }
};

TEST_F(InputChainTest, NewPlayerCreatesAProfileAndLandsInTheMenu) {
    create_profile_through_screen("Ada");
    ASSERT_TRUE(st().pid);
    EXPECT_EQ(st().profile_name, "Ada");
    // A new profile has starter art, so its locker is complete.
    EXPECT_TRUE(locker_complete(*st().db, *st().pid));
    EXPECT_EQ(st().scene, "menu");
    EXPECT_FALSE(app.state().display.is_3d_mode);
    // The profile scene kept F11 and Escape to itself; the menu's Escape quits.
    host.push_event(key_down(SDLK_ESCAPE));
    EXPECT_FALSE(app.run_frame());
}

TEST_F(InputChainTest, IncompleteLockerKeepsThePlayerInTheStudio) {
    const int pid = *st().db->create_profile("Ben");
    erase_projectile(pid);
    st().profile_screen->refresh();
    app.run_frame();
    click(centre(profile_row_rect(0)));
    click(centre(Rect{SCREEN_W / 2 - 60, SCREEN_H / 2 + 50, 120, 38}));
    settle();
    ASSERT_EQ(st().scene, "draw");
    ASSERT_TRUE(st().canvas);
    EXPECT_EQ(st().canvas->reminder().text(), LOCKER_REMINDER);

    // Tabs other than LOCKER and PROFILES only set the reminder again.
    for (int t : {TAB_PLAY, TAB_ARTPASS, TAB_LEADER, TAB_SETTINGS, TAB_FRIENDS, TAB_TRADE, TAB_SHOP}) {
        st().canvas->show_reminder("", 0);
        tab(t);
        EXPECT_FALSE(st().pending_scene) << "tab " << t;
        EXPECT_EQ(st().canvas->reminder().frames_left(), LOCKER_REMINDER_FRAMES - 1) << "tab " << t;  // drawn once
    }
    // Escape keeps the player here as well.
    st().canvas->show_reminder("", 0);
    press(SDLK_ESCAPE);
    EXPECT_FALSE(st().pending_scene);
    EXPECT_GT(st().canvas->reminder().frames_left(), 0);
    // PROFILES leaves.
    tab(TAB_PROFILES);
    settle();
    EXPECT_EQ(st().scene, "profiles");
}

TEST_F(InputChainTest, TabClicksEndSessionsAndMatchmakingAndSaveTheStudio) {
    create_profile_through_screen("Cy");
    tab(TAB_LOCKER);
    settle();
    ASSERT_EQ(st().scene, "draw");
    // A stroke in the studio, then a tab: the stroke was saved on the way out.
    const Rect frame = st().canvas->frame();
    const Point at{frame.x + 20, frame.y + 20};
    const Point on_picture = st().canvas->to_canvas(at);
    st().canvas->model().set_color(0);
    host.set_mouse(at);
    host.push_event(left_press(at));
    host.push_event(left_release(at));
    app.run_frame();
    app.state().shared->matchmaking_state = MatchmakingState::hosting;
    app.state().shared->matchmaking_cancel = false;
    tab(TAB_PLAY);
    EXPECT_EQ(app.state().shared->matchmaking_state.load(), MatchmakingState::idle);
    EXPECT_TRUE(app.state().shared->matchmaking_cancel.load());
    SurfacePtr saved = st().db->load_art(*st().pid, "char");
    ASSERT_TRUE(saved);
    EXPECT_GT(get_pixel(saved.get(), on_picture.x, on_picture.y).a, 127) << "the painted dot reached the store";
    settle();
    EXPECT_EQ(st().scene, "menu");
}

TEST_F(InputChainTest, ReadyFightAndSpaceStartTheMatchWithTheStudioArt) {
    create_profile_through_screen("Dee");
    app.state().selected_mode = 1;  // AGAINST WORLD
    app.run_frame();
    click(centre(menu_ready_rect()));
    settle();
    ASSERT_EQ(st().scene, "draw");
    EXPECT_TRUE(st().match.is_against_world);
    click(centre(st().canvas->layout().fight.rect));
    EXPECT_TRUE(st().solo_ready_to_start);
    ASSERT_TRUE(app.state().pictures.character);
    EXPECT_EQ(app.state().pictures.character->w, PLAYER_SIZE);
    // While the overlay shows, the studio takes nothing: a click starts the match.
    click({640, 400});
    settle();
    EXPECT_EQ(st().scene, "game");
    EXPECT_FALSE(st().solo_ready_to_start);
    ASSERT_TRUE(st().match.player);
    EXPECT_EQ(st().match.bots.size(), 6u);
    EXPECT_TRUE(st().match.is_against_world);
}

TEST_F(InputChainTest, APressCountsWhereItWasMadeEvenWhenThePointerMovedInTheSameFrame) {
    create_profile_through_screen("Flick");
    app.state().selected_mode = 0;
    // The pointer read at the frame's start is still over the mode card; the
    // press (a quick flick, a touchpad tap) comes at READY in the same frame.
    host.set_mouse(centre(menu_mode_card_rect()));
    host.push_event(app_events::left_press(centre(menu_ready_rect())));
    host.push_event(app_events::left_release(centre(menu_ready_rect())));
    app.run_frame();
    EXPECT_EQ(app.state().selected_mode, 0) << "the press did not land on the card the pointer had left";
    settle();
    EXPECT_EQ(st().scene, "draw") << "READY took the press";
}

TEST_F(InputChainTest, MenuCardCyclesModesAndCoopGoesToTheFriendsScreen) {
    create_profile_through_screen("Eve");
    app.state().selected_mode = 0;
    for (int expected : {1, 2, 3, 4, 0}) {
        click(centre(menu_mode_card_rect()));
        EXPECT_EQ(app.state().selected_mode, expected);
    }
    app.state().selected_mode = 4;
    st().join_ip_text = "stale";
    click(centre(menu_ready_rect()));
    EXPECT_FALSE(app.state().shared->pvp_mode.load());
    EXPECT_EQ(st().join_ip_text, "");
    settle();
    EXPECT_EQ(st().scene, "join_lobby");
}

TEST_F(InputChainTest, SettingsClicksStoreTheColourAndSwitchDisplayChoices) {
    create_profile_through_screen("Fay");
    tab(TAB_SETTINGS);
    settle();
    app.run_frame();  // drawn once: the rectangles exist
    click(centre(st().settings_rects.swatches.at(3)));
    EXPECT_EQ(st().db->get_profile(*st().pid)->display_color, profile_color_text(PROFILE_COLORS[3].rgb));
    const bool touch = app.state().display.mobile_controls_enabled;
    click(centre(*st().settings_rects.mobile_controls));
    EXPECT_EQ(app.state().display.mobile_controls_enabled, !touch);
    click(centre(st().settings_rects.quality.at(0)));
    EXPECT_EQ(app.state().display.graphics_quality, 0);
    app.state().display.mobile_controls_enabled = touch;
    app.state().display.graphics_quality = 2;
}

TEST_F(InputChainTest, MTogglesSoundOutsideTextFieldsAndTheChoiceIsKept) {
    const bool initially = app.sound_on();
    // Typing a name: "m" is a letter there.
    app.run_frame();
    click(centre(Rect{SCREEN_W / 2 - 80, SCREEN_H - 100, 160, 44}));
    ASSERT_TRUE(st().profile_screen->creating);
    host.push_event(key_down(SDLK_m));
    host.push_event(text_input("m"));
    app.run_frame();
    EXPECT_EQ(app.sound_on(), initially);
    EXPECT_EQ(st().profile_screen->input_text, "m");
    press(SDLK_ESCAPE);  // closes the entry

    // Outside a text field M mutes, and the choice is stored.
    press(SDLK_m);
    if (!initially) GTEST_SKIP() << "no audio device here: nothing to mute";
    EXPECT_FALSE(app.sound_on());
    EXPECT_EQ(stored_sound_on(*st().db), std::optional<bool>(false));
    app.shutdown();
    GameApp again(host);
    again.start();
    EXPECT_FALSE(again.sound_on()) << "restored at start";
    host.push_event(key_down(SDLK_m));
    again.run_frame();
    EXPECT_TRUE(again.sound_on());
    EXPECT_EQ(stored_sound_on(*again.state().db), std::optional<bool>(true));
    again.shutdown();
    app.start();  // TearDown shuts the fixture's app down again
}

class ShopTest : public InputChainTest {
protected:
    void SetUp() override {
        lobby_.emplace(dir_.file("lobby.db"));
        ASSERT_TRUE(lobby_->started()) << lobby_->log();
        url_.emplace("INKCLASH_LOBBY_URL", lobby_->url());
        InputChainTest::SetUp();
    }
    bool frames_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            app.run_frame();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // The server pays this installation `awards` level-up awards of 10.
    void pay(int awards) {
        const std::optional<std::string> serial = st().db->get_game_serial();
        ASSERT_TRUE(serial);
        int paid = 0;
        for (int i = 0; i < awards; ++i) lobby_worker::add_dust(app.state().shared->actions, *serial, 10, [&](double) { ++paid; });
        app.state().shared->actions.drain();
        ASSERT_EQ(paid, awards);
    }

    std::optional<lobby_test::LobbyProcess> lobby_;
    std::optional<lobby_test::EnvVar> url_;
};

TEST_F(ShopTest, BuyingShowsTheLineAndOnlyTheAnswerChangesTheBalance) {
    pay(12);  // before the profile loads, so the load reads a balance of 120
    create_profile_through_screen("Gus");
    tab(TAB_SHOP);
    settle();
    ASSERT_TRUE(frames_until([&] { return st().eraser_dust == 120.0; }));  // the balance asked for on load
    const Rect music = st().marketplace_rects.at("music_box");
    click(centre(music));
    EXPECT_EQ(st().eraser_dust, 120.0) << "nothing changes before the answer";
    ASSERT_TRUE(frames_until([&] { return !st().marketplace_msg.empty(); }));
    EXPECT_EQ(st().marketplace_msg, "✓ Bought Music Box! Equipped - change it in LOCKER > Items");
    EXPECT_DOUBLE_EQ(st().eraser_dust, 9.0);
    EXPECT_EQ(st().owned_items, std::vector<std::string>{"music_box"});
    EXPECT_EQ(st().db->get_dust(*st().pid)->owned_items, std::vector<std::string>{"music_box"});
    // Worn at once: the next match carries it, and the studio's Items tab shows it equipped.
    EXPECT_EQ(st().equipped_items, std::vector<std::string>{"music_box"});
    EXPECT_EQ(st().db->get_dust(*st().pid)->equipped_items, std::vector<std::string>{"music_box"});

    // An owned item's button and an unaffordable one send nothing.
    st().marketplace_msg.clear();
    click(centre(music));
    click(centre(st().marketplace_rects.at("cursor_hat")));
    for (int i = 0; i < 60; ++i) app.run_frame();
    EXPECT_EQ(st().marketplace_msg, "");
}

TEST_F(ShopTest, AServerRefusalShowsItsError) {
    create_profile_through_screen("Hal");
    tab(TAB_SHOP);
    settle();
    // The local balance says enough, the server's says none: the server decides.
    st().eraser_dust = 500;
    app.run_frame();
    click(centre(st().marketplace_rects.at("cursor_hat")));
    ASSERT_TRUE(frames_until([&] { return !st().marketplace_msg.empty(); }));
    EXPECT_EQ(st().marketplace_msg.rfind("✗ ", 0), 0u) << st().marketplace_msg;
    EXPECT_TRUE(st().owned_items.empty());
}

}  // namespace
