// Every screen and overlay of the game, drawn by the real frame loop on the
// headless host in the states that stretch them most (20-character names,
// many presets and friends, every studio tab unlocked, every studio message),
// checked by the layout rules: one list of every fault, by screen and text.
#include <gtest/gtest.h>

#include <SDL2/SDL_image.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <functional>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/nav_actions.h"
#include "app/solo_session.h"
#include "app/locker_rule.h"
#include "combat/tuning.h"
#include "layout_check.h"
#include "platform/layout_recorder.h"
#include "platform/surface.h"
#include "match/match_overlays.h"
#include "match/multi_overlays.h"
#include "platform/virtual_gamepad.h"
#include "screens/drawing_phase_overlays.h"
#include "screens/friends_screen.h"
#include "screens/hosting_screen.h"
#include "screens/party_lobby_screen.h"
#include "studio/locker_store.h"

namespace {

// The widest name a player can type: twenty capital Ws.
const std::string LONG_NAME(20, 'W');

// Signs in a player with extreme data, draws screens and gathers their faults. The checks only
// collect layout faults, and TearDown fails once with the full list, so one bad screen does not
// hide the faults of those after it.
class ScreenLayout : public GameAppFixture {
protected:
    void SetUp() override {
        GameAppFixture::SetUp();
        // The last of these names is almost as wide as LONG_NAME but still differs from it, so the
        // profile list shows two very wide rows.
        for (const char* other : {"Mira", "Theo", "WWWWWWWWWWWWWWWWWWW1"}) ASSERT_TRUE(st().db->create_profile(other));
        const auto id = st().db->create_profile(LONG_NAME);
        ASSERT_TRUE(id);
        ASSERT_TRUE(st().db->save_progress(*id, 30, 0, 120, 40, 12));
        // Eighteen Ws and a digit make 19 characters, which keeps the four friends wide yet
        // distinct.
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(st().db->add_friend(*id, LONG_NAME.substr(0, 18) + std::to_string(i), "ABCD-EFGH"));
        // Many presets of the player's own, with the longest names.
        SurfacePtr art = make_filled_surface(40, 40, Color{200, 40, 40});
        // Nineteen Ws and a digit give full 20-character names that stay distinct. They are saved
        // in the order 0 to 8, which the check of the scrolled preset list relies on.
        for (int i = 0; i < 9; ++i) {
            ASSERT_TRUE(st().db->save_preset(*id, LONG_NAME.substr(0, 19) + std::to_string(i), {{0, art.get()}}, {}));
        }
        // Parks the pointer in the bottom left corner. The screens drawn directly are given the
        // same point, so both ways of checking start from the same pointer position.
        host.set_mouse(Point{2, SCREEN_H - 2});
    }

    // Starts the profile as the profile screen would, on `scene`.
    void sign_in(std::string_view scene) {
        // Finds the id by name among the profiles SetUp created and then writes the session state
        // directly, without any clicks. Calling it again moves to another scene and puts the level
        // back to 30, so a test that needs another level must set it afterwards.
        const auto profiles = st().db->list_profiles();
        for (const auto& p : profiles) {
            if (p.name == LONG_NAME) st().pid = p.id;
        }
        // In a helper this ends only the helper: the test is marked as failed, but its body goes
        // on.
        ASSERT_TRUE(st().pid);
        st().profile_name = LONG_NAME;
        st().ap_level = 30;
        st().scene = std::string(scene);
    }

    // A few frames for hovers and fades to settle, then one frame checked.
    void check(const std::string& screen, const std::function<void()>& after_frame = {}) {
        // These three frames run with the recorder off, so only the fourth is judged. Events a
        // test pushed beforehand are handled during these frames.
        for (int i = 0; i < 3; ++i) app.run_frame();
        layout_recorder::start();
        app.run_frame();
        // Runs while the recorder still listens, so an overlay drawn here onto the host's screen
        // is checked together with the frame beneath it, including clashes between the two.
        if (after_frame) after_frame();
        const LayoutRecord rec = layout_recorder::take();
        layout_recorder::stop();
        keep_picture(screen, host.screen());
        // An empty record breaks no rule and would pass unnoticed, so a screen that drew no text
        // counts as a failure of its own.
        EXPECT_FALSE(rec.texts.empty()) << screen << ": no text was drawn at all";
        for (std::string& f : layout_faults(rec, screen)) faults.push_back(std::move(f));
    }

    // A screen drawn straight onto a fresh screen-sized surface (views the
    // frame loop only shows with a peer: the host's side of the lobby).
    void check_drawing(const std::string& screen, const std::function<void(SDL_Surface*)>& draw) {
        // A new surface for every call, so nothing from an earlier view lies underneath. There is
        // no settling time here: the callback draws exactly once.
        SurfacePtr s = make_surface(SCREEN_W, SCREEN_H);
        layout_recorder::start();
        draw(s.get());
        const LayoutRecord rec = layout_recorder::take();
        layout_recorder::stop();
        keep_picture(screen, s.get());
        EXPECT_FALSE(rec.texts.empty()) << screen << ": no text was drawn at all";
        for (std::string& f : layout_faults(rec, screen)) faults.push_back(std::move(f));
    }

    // With LAYOUT_SHOTS_DIR set, each checked frame is kept as a picture to look at.
    static void keep_picture(const std::string& screen, SDL_Surface* picture) {
        const char* dir = std::getenv("LAYOUT_SHOTS_DIR");
        if (!dir) return;
        std::string base;
        // Every character other than a letter or digit becomes an underscore, so "studio, tab"
        // turns into "studio__tab". The cast matters because some screen names contain the UTF-8
        // check mark, and isalnum must not be given a negative char.
        for (char c : screen) base += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        const std::string file = std::string(dir) + "/" + base.substr(0, 60) + ".png";
        IMG_SavePNG(picture, file.c_str());
        // The file name is shortened and loses its punctuation, so the full screen name is printed
        // beside it.
        std::printf("%s: %s\n", file.c_str(), screen.c_str());
    }

    // Stops the recorder whatever the test did, so it cannot keep listening into the next one. The
    // faults are reported before the base fixture is torn down.
    void TearDown() override {
        layout_recorder::stop();
        std::string all;
        for (const std::string& f : faults) all += "  " + f + "\n";
        EXPECT_TRUE(faults.empty()) << faults.size() << " layout faults:\n" << all;
        GameAppFixture::TearDown();
    }

    // GoogleTest builds a new fixture object for each test, so the list starts empty every time.
    std::vector<std::string> faults;
};

TEST_F(ScreenLayout, ProfilesMenuAndTheTabs) {
    // The profile screen is checked before any sign_in, while no player has been chosen yet.
    app.run_frame();
    check("profiles");
    for (std::string_view scene : {SCENE_MENU, SCENE_ARTPASS, SCENE_SETTINGS, SCENE_MARKETPLACE, SCENE_LEADERBOARD,
                                   SCENE_HOST_LOBBY, SCENE_JOIN_LOBBY, SCENE_PARTY_LOBBY, SCENE_TRADE}) {
        sign_in(scene);
        check(std::string(scene));
    }
    sign_in(SCENE_MENU);
    // Goes through every game mode, as the menu may show a different text for each. The mode is
    // set back to 0 afterwards so that the banner is checked on the first one.
    for (int mode = 0; mode < static_cast<int>(GAME_MODES.size()); ++mode) {
        st().selected_mode = mode;
        check("menu, mode " + std::to_string(mode));
    }
    st().selected_mode = 0;
    // The banner's state is written straight into the game, so no update lookup has to answer. Two
    // digits in each part make the version text wide.
    st().update_available = true;
    st().latest_version = "10.20.30";
    check("menu with the update banner");
    sign_in(SCENE_MARKETPLACE);
    // The message and its timer are set by hand, with no purchase attempted. A timer of 200 is far
    // above the four frames that one check runs.
    st().marketplace_msg = "Not enough Vorivo Duvu! You need 1000 more.";
    st().marketplace_msg_timer = 200;
    check("marketplace with a message");
    sign_in(SCENE_PARTY_LOBBY);
    // Only the guest's name is filled in; no peer is connected.
    st().party_client_name = LONG_NAME;
    check("party lobby with a 20-character guest");
    sign_in(SCENE_SETTINGS);
    // Puts the prompt on the screen directly instead of starting a key change, so the check does
    // not depend on one being in progress.
    st().key_message = "Press the key for MOVE LEFT (Escape cancels)";
    check("settings, waiting for a key");
}

TEST_F(ScreenLayout, TheStudioInEveryTabAndMessage) {
    sign_in(SCENE_DRAW);
    open_new_studio(st());
    app.run_frame();
    // Everything below works through the canvas, so the test cannot go on without it.
    ASSERT_TRUE(st().canvas);
    for (int tab = 0; tab < 8; ++tab) {
        // Relies on level 30 from sign_in. If a tab were locked, the test stops here rather than
        // checking some other tab under this one's name.
        ASSERT_TRUE(st().canvas->tab_unlocked(tab)) << tab;
        // The position is read from the studio's current layout on every pass, so the test keeps
        // working when the tabs move.
        click(app_events::centre(st().canvas->layout().tabs.at(static_cast<size_t>(tab)).rect));
        // The message and the reminder are shown together and renewed for each tab, so every tab
        // is judged with both texts competing for room.
        st().canvas->show_message(" AI Preset applied! (2 tries left)", 600);
        st().canvas->show_reminder(LOCKER_SAVE_FAILED, 600);
        check("studio, tab " + st().canvas->layout().tabs.at(static_cast<size_t>(tab)).text);
    }
    // Returns to the first tab, so that all the messages below are checked over the same
    // background.
    click(app_events::centre(st().canvas->layout().tabs.at(0).rect));
    const std::vector<std::string> messages{
        "\u2713 Party started! Draw your character!", " Trade complete!", " Preset saved!", " Preset deleted",
        " Preset loaded!", " Generating AI art...", " AI Preset applied! (2 tries left)",
        "Could not save the preset - try again", "Could not delete the preset - try again",
        "Could not keep your drawings - no trade was made", " Connected to Host successfully!",
        AI_NOT_AVAILABLE_TEXT, AI_FAILED_TEXT, "No tries left! Contact support@example.org"};
    // Each message is paired with the reminder again, and its own text becomes part of the screen
    // name, so a fault line tells which message caused it.
    for (const std::string& m : messages) {
        st().canvas->show_message(m, 600);
        st().canvas->show_reminder(LOCKER_SAVE_FAILED, 600);
        check("studio, message \"" + m + "\"");
    }
    // The button may be absent from a layout, so its presence is asserted before its rectangle is
    // read.
    ASSERT_TRUE(st().canvas->layout().load_preset);
    click(app_events::centre(*st().canvas->layout().load_preset));
    ASSERT_TRUE(st().canvas->preset_overlay().is_open());
    check("studio, load presets");
    // Twenty steps are more than the nine presets need, so this also tries scrolling on past the
    // end. The events are only queued here and take effect in the frames check runs.
    for (int i = 0; i < 20; ++i) {  // to the end of the list
        SDL_Event down{};
        down.type = SDL_MOUSEWHEEL;
        down.wheel.y = -1;
        host.push_event(down);
    }
    check("studio, load presets scrolled to the end");
    // SetUp saved the names ending in 0 to 8 in that order, so expecting the 0 in the last row
    // also pins the list to newest first.
    EXPECT_EQ(st().canvas->preset_overlay().rows().back().name, LONG_NAME.substr(0, 19) + "0");
    // Closes the list first, so that the next click reaches the save button in the studio and not
    // the open overlay.
    press(SDLK_ESCAPE);
    ASSERT_TRUE(st().canvas->layout().save_preset);
    click(app_events::centre(*st().canvas->layout().save_preset));
    // Types the longest name into the save box. It is queued like the wheel events and appears
    // once check runs its frames.
    host.push_event(app_events::text_input(LONG_NAME.c_str()));
    check("studio, save preset");
    press(SDLK_ESCAPE);
    // The ready card over the studio, with and without a gamepad's column.
    st().solo_ready_to_start = true;
    check("studio, ready card");
    // The pad stays connected for the rest of the test, which is why the view without a gamepad is
    // checked first.
    st().virtual_pads.push_back(std::make_unique<VirtualGamepad>("Layout Pad"));
    check("studio, ready card with a gamepad");
}

// These views are drawn by calling their functions directly with made-up arguments, so neither a
// connection nor a listening socket is needed.
TEST_F(ScreenLayout, TheHostsSideOfTheLobbyAndTheHostingScreen) {
    SurfacePtr guest_art = make_filled_surface(300, 300, Color{60, 120, 255});
    for (int mode = 0; mode < static_cast<int>(PARTY_MODE_NAMES.size()); ++mode) {
        // A guest is present with both a picture and the longest name, or absent with a null
        // picture and an empty name; the two arguments always change together.
        for (bool guest_there : {false, true}) {
            check_drawing("party lobby, host, mode " + std::to_string(mode) + (guest_there ? ", guest in" : ""),
                          [&](SDL_Surface* s) {
                              draw_party_lobby(s, 0, LONG_NAME, 30, nullptr, guest_there ? guest_art.get() : nullptr,
                                               true, mode, PARTY_MODE_NAMES, guest_there ? LONG_NAME : "",
                                               Point{2, SCREEN_H - 2});
                          });
        }
    }
    // Covers all four pairings of role and connection state. The address has 15 characters, the
    // most a dotted IPv4 address can have.
    for (bool is_host : {true, false}) {
        for (bool lost : {false, true}) {
            check_drawing(std::string("two-player match labels, ") + (is_host ? "host" : "guest") +
                              (lost ? ", connection lost" : ""),
                          [&](SDL_Surface* s) { draw_multi_labels(s, is_host, "192.168.100.200", lost); });
        }
    }
    check_drawing("two-player match, connection lost card", [&](SDL_Surface* s) { draw_connection_lost(s); });
    // The hosting screen is checked in four states: an address alone, an address with a relay
    // room, an address with a relay error, and no address with a failure text.
    check_drawing("hosting, waiting", [&](SDL_Surface* s) {
        draw_hosting_screen(s, 0, LONG_NAME, 30, std::string("192.168.100.200"), "", Point{2, SCREEN_H - 2});
    });
    check_drawing("hosting, with a relay room", [&](SDL_Surface* s) {
        draw_hosting_screen(s, 0, LONG_NAME, 30, std::string("223.255.255.255"), "", Point{2, SCREEN_H - 2},
                            HostingRelay{"WWWWWW", ""});
    });
    // The reverse of the case before: the room code is empty and the relay's error text is filled
    // in, a much longer line to fit.
    check_drawing("hosting, relay not reached", [&](SDL_Surface* s) {
        draw_hosting_screen(s, 0, LONG_NAME, 30, std::string("192.168.100.200"), "", Point{2, SCREEN_H - 2},
                            HostingRelay{"", "Cannot reach the relay: Temporary failure in name resolution"});
    });
    // Both passes use the same long status line, so the two pictures differ only through the flag.
    for (const bool via_relay : {false, true}) {
        check_drawing(via_relay ? "friends, connected via relay" : "friends, connected directly", [&](SDL_Surface* s) {
            FriendsView v;
            v.join_ip_text = "ZZZZZZZ-WWWWWW";
            v.pname = LONG_NAME;
            v.al = 30;
            v.peer = FriendsPeerLine{false, true, "Connected via relay, room WWWWWW", via_relay};
            draw_friends_screen(s, v);
        });
    }
    // Without an address there is only the error to show, here a long one with the system's reason
    // in brackets.
    check_drawing("hosting, refused", [&](SDL_Surface* s) {
        draw_hosting_screen(s, 0, LONG_NAME, 30, std::nullopt,
                            "Failed: could not listen on port 25565 (Address already in use)", Point{2, SCREEN_H - 2});
    });
}

// A new player's studio: the smallest canvas, two tabs.
TEST_F(ScreenLayout, TheStudioAtTheFirstLevel) {
    sign_in(SCENE_DRAW);
    // Must come after sign_in, which sets level 30, and before the studio is opened, so that the
    // studio starts out at level 1.
    st().ap_level = 1;
    open_new_studio(st());
    app.run_frame();
    for (int tab = 0; tab < 2; ++tab) {
        click(app_events::centre(st().canvas->layout().tabs.at(static_cast<size_t>(tab)).rect));
        // Queued like other input, so the larger brush shows only once frames have run.
        for (int i = 0; i < 6; ++i) {  // the biggest brush
            SDL_Event up{};
            up.type = SDL_MOUSEWHEEL;
            up.wheel.y = 1;
            host.push_event(up);
        }
        st().canvas->show_message("\u2713 Party started! Draw your character!", 600);
        st().canvas->show_reminder(LOCKER_REMINDER, 600);
        check("first-level studio, tab " + std::to_string(tab));
    }
}

// The studio frame comes from the real loop, while each badge or card is drawn over it by the
// callback. No peer is needed, and texts of the badge that collide with the studio's are still
// found.
TEST_F(ScreenLayout, TheDrawingPhaseWithItsBadgesAndCards) {
    sign_in(SCENE_MULTI_DRAW);
    open_new_studio(st());
    // Set once for the whole test: the eight checks below run 32 frames in all, far fewer than
    // 600.
    st().canvas->show_message("\u2713 Party started! Draw your character!", 600);
    for (UpnpBadge badge : {UpnpBadge::public_code, UpnpBadge::lan_only, UpnpBadge::pending}) {
        // The enum's number goes into the name, so each badge has its own fault lines and its own
        // picture.
        check("drawing phase, host badge " + std::to_string(static_cast<int>(badge)),
              [&] { draw_host_code_badge(host.screen(), badge, "ABCD-EFGH-IJ", st().tick); });
    }
    check("drawing phase, guest badge", [&] { draw_guest_link_badge(host.screen(), true); });
    check("drawing phase, waiting", [&] { draw_waiting_overlay(host.screen(), true, "Waiting for Client to Submit", st().tick); });
    // The same overlay as before but with the flag turned to the guest's side and the guest's own
    // wording.
    check("drawing phase, guest waiting", [&] { draw_waiting_overlay(host.screen(), false, "Submitted! Waiting for Host", st().tick); });
    check("drawing phase, ready card", [&] { draw_ready_overlay(host.screen(), st().tick); });
    check("drawing phase, connection lost", [&] { draw_connection_lost_overlay(host.screen()); });
}

TEST_F(ScreenLayout, TheMatchIn2DAnd3DWithTouchControlsPauseAndGameOver) {
    for (bool three_d : {false, true}) {
        for (bool touch : {false, true}) {
            const std::string view = std::string(three_d ? "3-D" : "2-D") + (touch ? " with touch controls" : "");
            sign_in(SCENE_GAME);
            // Both display settings are in place before the match begins, and each of the four
            // combinations starts a match of its own.
            st().display.is_3d_mode = three_d;
            st().display.mobile_controls_enabled = touch;
            begin_solo_match(st(), false);
            // The bots apart and quiet: where they wander is the match's, not the layout's.
            for (size_t i = 0; i < st().match.bots.size(); ++i) {
                // Places the bots on a grid seven wide: bot 8 has i % 7 = 1 and i / 7 = 1, which
                // puts it at (310, 290). The row needs the integer division, so the cast to double
                // comes after it. With zero speed and a huge cooldown they stay there and hold
                // fire for the few frames checked.
                Bot& b = st().match.bots[i];
                b.x = 150 + 160 * static_cast<double>(i % 7);
                b.y = 150 + 140 * static_cast<double>(i / 7);
                b.shoot_cd = 1000000;
                b.speed = 0;
            }
            st().match.match_kills = 88;
            check("match, " + view);
            // Pause is switched off again before the player is killed, so the game over view is
            // not checked in a paused match.
            st().match.is_paused = true;
            check("pause, " + view);
            st().match.is_paused = false;
            // Health and the alive flag are changed together to keep the player's state
            // consistent. This comes last because the match is over afterwards; the next pass
            // begins a new one.
            st().match.player->hp = 0;
            st().match.player->alive = false;
            check("game over, " + view);
        }
    }
}

}  // namespace
