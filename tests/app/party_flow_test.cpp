// The friends screen, hosting, the party lobby and the drawing phase through
// the real frame loop, with a real peer of the other side on 127.0.0.1: the
// game plays one side, the test the other, message by message.
#include <gtest/gtest.h>

#include "app/app_events.h"

#include <chrono>
#include <functional>
#include <thread>

#include "app/connect_to_ip.h"
#include "app/game_app.h"
#include "platform/headless_host.h"
#include "match/picture_shrink.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "net/join_code.h"
#include "online/lobby_test_support.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "screens/friends_screen.h"
#include "screens/party_lobby_screen.h"
#include "screens/profile_screen.h"
#include "screens/trade_centre_screen.h"
#include "render/top_nav.h"
#include "storage/sprite_codec.h"
#include "storage/profile_db.h"
#include "combat/fighter_scripts.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using app_events::key_down;
using app_events::text_input;
using app_events::left_press;
using app_events::centre;

// A picture of one colour as base64 PNG text.
std::string picture_b64(int w, int h, Color c) {
    // Text that cannot be encoded comes back empty instead of stopping the test, so a bad picture
    // shows up only where the receiving side fails to produce a surface or the expected colour.
    SurfacePtr s = make_filled_surface(w, h, c);
    return surface_to_b64(s.get()).value_or("");
}

// A raw message stream of the test's side: waits for the next message of `type`.
template <typename Peer>
std::optional<json> wait_message(Peer& peer, const std::string& type) {
    // Polls up to 300 times with 10 ms pauses, about three seconds, without running game frames.
    // Messages of other types are taken off the queue and dropped, so successive waits must follow
    // the order in which the game sends.
    for (int i = 0; i < 300; ++i) {
        while (std::optional<json> m = peer.get_message()) {
            if (m->value("type", "") == type) return m;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// Each test gets its own app, profile and data directory, and starts on the menu as "Ada". The
// helpers drive the game by input events and frames, while the test holds the opposite network
// peer and reads or sends messages directly.
class PartyFlowTest : public testing::Test {
protected:
    void SetUp() override {
        // Emptied before the app starts, so the first frame finds no action already waiting in the
        // shared queue.
        app.state().shared->actions.drain();
        // Both variables must be set before app.start(), so that storage opened there lands in
        // this test's directory.
        data_.emplace("INKCLASH_DATA_DIR", dir_.file("data"));
        mirrors_.emplace("XDG_DATA_HOME", dir_.file("share"));
        set_screen_size(1280, 720);
        app.start();
        // Sessions begin as co-op, so a later true can only have come from the party's mode or
        // from the other side.
        app.state().shared->pvp_mode = false;
        const int pid = *st().db->create_profile("Ada");
        // The profile was written straight to the database after the app had started, so the
        // screen must reload its list before row 0 can be clicked.
        st().profile_screen->refresh();
        ASSERT_TRUE(load_profile_for_test(pid));
    }
    void TearDown() override {
        // Shutdown runs first, so actions queued up to that point are also removed by the drain.
        app.shutdown();
        app.state().shared->actions.drain();
    }

    // Loads the profile by clicking through the profile screen as a player would. It returns true
    // only if the expected profile is active and the menu has been reached, so a missed click
    // shows up in SetUp.
    bool load_profile_for_test(int pid) {
        app.run_frame();
        click(centre(profile_row_rect(0)));
        // At 1280x720 this is the rectangle {580, 410, 120, 38}, so the click lands around (640,
        // 429). It needs the screen size that SetUp sets beforehand.
        click(centre(Rect{SCREEN_W / 2 - 60, SCREEN_H / 2 + 50, 120, 38}));  // 2-D
        settle();
        return st().pid == pid && st().scene == "menu";
    }

    AppState& st() { return app.state(); }
    void frame() { app.run_frame(); }
    void click(Point at) {
        // The pointer is moved as well as the press queued, so hover state and event position
        // agree. Just one frame runs, so a scene change started by the click may still be pending
        // on return.
        host.set_mouse(at);
        host.push_event(left_press(at));
        app.run_frame();
    }
    void press(SDL_Keycode k) {
        host.push_event(key_down(k));
        app.run_frame();
    }
    void type(const char* text) {
        host.push_event(text_input(text));
        app.run_frame();
    }
    void settle() {
        // Runs frames until no scene is pending and no fade is active, at most 60 of them. It
        // gives up silently and never sleeps, so callers check the scene themselves and use
        // frames_until for anything that depends on the network.
        for (int i = 0; i < 60 && (st().pending_scene || st().fade.active()); ++i) app.run_frame();
    }
    // Runs frames (and queued actions) until `done` or about three seconds.
    bool frames_until(const std::function<bool()>& done) {
        // The condition is tested before each frame, so one that already holds costs no frame. The
        // pause gives the network side time to deliver, and the last check covers the effect of
        // the final frame.
        for (int i = 0; i < 300; ++i) {
            if (done()) return true;
            app.run_frame();
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }
    void open_friends() {
        click(centre(nav_tab_rect(SCREEN_W, TAB_FRIENDS)));
        settle();
        // A failed ASSERT in a helper returns from the helper alone; the calling test goes on to
        // its next statement.
        ASSERT_EQ(st().scene, "join_lobby");
    }

    // The game joins `other` (the test's host) by address and is taken into
    // the drawing phase of a co-op party.
    void join_drawing_phase(GameServer& other) {
        // The port must be in place before Return starts the connection, since the typed text
        // holds only an address.
        st().net_port = other.port();
        open_friends();
        type("127.0.0.1");
        press(SDLK_RETURN);
        // The scene name can change while the fade is still running, so both are awaited before
        // the next step.
        ASSERT_TRUE(frames_until([&] { return st().scene == "party_lobby" && !st().fade.active(); }));
        // Taking the join message here also proves that the guest announced itself before the host
        // starts the party.
        ASSERT_TRUE(wait_message(other, "party_join"));
        other.send_to_client({{"type", "party_start"}, {"mode", 4}});
        ASSERT_TRUE(frames_until([&] { return st().scene == "multi_draw" && !st().fade.active(); }));
        ASSERT_TRUE(st().canvas);
    }
    // Everything `other` sent so far has been routed on the game's guest peer.
    void guest_routed(GameServer& other) {
        // The marker travels behind the earlier messages on the same connection, so once it
        // appears they have been routed as well. No frame runs meanwhile, which lets a test set up
        // peer state before the game acts on it.
        other.send_to_client({{"type", "party_sync"}});
        auto c = app.state().shared->client.load();
        ASSERT_TRUE(c);
        bool seen = false;
        // Messages popped here are thrown away and the game will not get them from this queue.
        // That suits trade offers and executions, whose effects the tests still see afterwards.
        for (int i = 0; i < 300 && !seen; ++i) {
            while (auto m = c->get_message()) seen = seen || m->value("type", "") == "party_sync";
            if (!seen) std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(seen);
    }
    // The stored locker as text: the six drawings and the scripts.
    std::string stored_locker() {
        // The text must begin with "char=", because the guest trade test cuts the character
        // picture out by position. An empty slot is written as "-" and a picture that fails to
        // encode as "?".
        std::string out;
        for (const char* slot : {"char", "proj", "super", "hyper", "accessory", "pet"}) {
            SurfacePtr art = st().db->load_art(*st().pid, slot);
            out += std::string(slot) + "=" + (art ? surface_to_b64(art.get()).value_or("?") : "-") + ";";
        }
        RowRead<std::map<std::string, std::string>> scripts = st().db->read_active_scripts(*st().pid);
        // The map iterates in key order, so equal scripts give equal text and two lockers can be
        // compared as strings.
        if (scripts.row) {
            for (const auto& [k, v] : *scripts.row) out += k + ":" + v + ";";
        }
        return out;
    }
    // Built-in presets are left out, so the counts in the trade tests cover only what the profile
    // itself has gained.
    std::vector<PresetListEntry> own_presets() {
        std::vector<PresetListEntry> out;
        for (const PresetListEntry& p : st().db->list_presets(*st().pid)) {
            if (!p.is_builtin) out.push_back(p);
        }
        return out;
    }

    // Members are destroyed in reverse order: the app goes before the host it refers to, and both
    // go before the variables and the directory.
    lobby_test::TempDir dir_;
    std::optional<lobby_test::EnvVar> data_, mirrors_;
    HeadlessHost host{1280, 720};
    GameApp app{host};
};

TEST(JoinTarget, DottedTextIsAnAddressAndOtherTextAJoinCode) {
    EXPECT_EQ(join_target_address("192.168.1.20"), "192.168.1.20");
    EXPECT_EQ(join_target_address("127.0.0.1"), "127.0.0.1");
    // The code is made by ip_to_code, so this checks the round trip and not one fixed spelling.
    // Text that does not decode, like empty text, yields an empty address.
    EXPECT_EQ(join_target_address(ip_to_code("10.0.0.7")), "10.0.0.7");
    EXPECT_EQ(join_target_address("!!"), "");
    EXPECT_EQ(join_target_address(""), "");
}

TEST(PartyLobbyScreen, PicturesAreNeverEnlargedAndFitThePanel) {
    // The cases fit a scale that is the smallest of 1, 194/w and 184/h, with fractions cut off.
    // For 388x92 the width decides: 0.5 gives 194x46. For 10x500 the height decides: 0.368 gives
    // 3.68, hence 3. A zero side yields an empty size.
    struct Case {
        int w, h;
        Point want;
    } cases[] = {{44, 44, {44, 44}}, {400, 400, {184, 184}}, {388, 92, {194, 46}}, {10, 500, {3, 184}}, {0, 5, {0, 0}}};
    for (const Case& c : cases) {
        const Point got = party_lobby_image_size(c.w, c.h);
        EXPECT_EQ(got.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_EQ(got.y, c.want.y) << c.w << "x" << c.h;
    }
}

TEST(PartyLobbyScreen, OnlyTheHostGetsStartAndModeArrows) {
    SurfacePtr screen = make_surface(1280, 720);
    // The layout depends on the global screen size, so it must match the surface before anything
    // is drawn.
    set_screen_size(1280, 720);
    const auto host = draw_party_lobby(screen.get(), 0, "Ada", 1, nullptr, nullptr, true, 9, PARTY_MODE_NAMES, "", {});
    // The returned map holds the clickable rectangles by name, and the lobby tests click through
    // the same names. The layout is symmetric: the left arrow starts 404 pixels from the left
    // edge, and the right one ends at 876, 404 from the right edge.
    EXPECT_EQ(host.size(), 4u);
    EXPECT_EQ(host.at("start"), (Rect{1050, 658, 200, 46}));
    EXPECT_EQ(host.at("leave"), (Rect{30, 658, 160, 46}));
    EXPECT_EQ(host.at("mode_left"), (Rect{404, 449, 38, 38}));
    EXPECT_EQ(host.at("mode_right"), (Rect{838, 449, 38, 38}));
    // Both arrows carry their label: dark ink inside the button, away from its outline.
    const auto ink = [&](const Rect& r) {
        // With 8 pixels cut from each side, a 38x38 button leaves 22x22, or 484 samples. A pixel
        // counts as ink only if all three channels are below 90.
        int n = 0;
        for (int y = r.y + 8; y < r.y + r.h - 8; ++y) {
            for (int x = r.x + 8; x < r.x + r.w - 8; ++x) {
                const Color c = get_pixel(screen.get(), x, y);
                n += c.r < 90 && c.g < 90 && c.b < 90;
            }
        }
        return n;
    };
    EXPECT_GT(ink(host.at("mode_left")), 20) << "the left arrow has its label";
    EXPECT_GT(ink(host.at("mode_right")), 20);
    // The guest gets no rectangle for START or the arrows, so there is nothing for a click to hit.
    const auto guest = draw_party_lobby(screen.get(), 0, "Ada", 1, nullptr, nullptr, false, 4, PARTY_MODE_NAMES, "Bo", {});
    EXPECT_EQ(guest.size(), 1u);
    EXPECT_TRUE(guest.count("leave"));
}

TEST_F(PartyFlowTest, FriendFieldsTypeSaveAndDelete) {
    open_friends();
    // Field 0 upper-cases and stops at 20 characters.
    type("abc.def");
    EXPECT_EQ(st().join_ip_text, "ABC.DEF");
    // The field already holds 7 characters and 21 more arrive in one event. Only 13 of them fit,
    // so the text is cut at 20 and the event is not refused as a whole.
    type("0123456789abcdefghijk");
    EXPECT_EQ(st().join_ip_text.size(), 20u);
    press(SDLK_BACKSPACE);
    EXPECT_EQ(st().join_ip_text.size(), 19u);
    // Tab to the name (typed as is), then the code (upper-cased); Return saves.
    press(SDLK_TAB);
    type("Bo b");
    press(SDLK_TAB);
    type(" x1y2 ");
    // The blanks around the code stay in the field while typing; the stored address below shows
    // that they are trimmed on saving.
    EXPECT_EQ(st().friend_name_text, "Bo b");
    EXPECT_EQ(st().friend_ip_text, " X1Y2 ");
    press(SDLK_RETURN);
    EXPECT_EQ(st().active_friend_input, 0);
    EXPECT_TRUE(st().friend_name_text.empty());
    // The list on screen is checked after one more frame, which lets the saved friend be loaded
    // into it.
    frame();
    const std::vector<FriendEntry> stored = st().db->list_friends(*st().pid);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Bo b");
    EXPECT_EQ(stored[0].address, "X1Y2");
    ASSERT_EQ(st().friends.size(), 1u) << "the list shows the new friend";
    // Save with one field blank does nothing.
    click(centre(friends_field_rect(1)));
    // The address field was cleared by the previous save, so filling in the name alone leaves one
    // of the two blank.
    type("Cy");
    click(centre(friends_save_rect()));
    EXPECT_EQ(st().db->list_friends(*st().pid).size(), 1u);
    // X deletes.
    click(centre(friends_delete_rect(0)));
    frame();
    EXPECT_TRUE(st().db->list_friends(*st().pid).empty());
    EXPECT_TRUE(st().friends.empty());
}

TEST_F(PartyFlowTest, AFailedJoinShowsWhyAndTheFrameNeverWaits) {
    open_friends();
    // A listener that never accepts would hold a blocking connect; a closed
    // port fails at once. Either way the frame returns at once.
    GameServer probe(session_peer_options(0));
    ASSERT_TRUE(probe.start());
    const int closed_port = probe.port();
    probe.stop();
    std::this_thread::sleep_for(50ms);
    st().net_port = closed_port;
    type("127.0.0.1");
    const auto t0 = std::chrono::steady_clock::now();
    press(SDLK_RETURN);
    // Only the frame that starts the connection is timed. One second is a generous bound for a
    // slow machine, yet would still catch a frame that waits out a long connect.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    ASSERT_TRUE(app.state().shared->client.load());
    // The attempt finishes in the background; the cleared connecting_client marks its end, while
    // the shared client stays so that its status can be shown.
    ASSERT_TRUE(frames_until([&] { return !st().connecting_client; }));
    EXPECT_EQ(app.state().shared->client.load()->status().rfind("Failed: ", 0), 0u) << app.state().shared->client.load()->status();
    EXPECT_EQ(friends_peer_text({false, false, app.state().shared->client.load()->status()}).rfind("X Failed: ", 0), 0u);
    EXPECT_EQ(st().scene, "join_lobby");
    // A code that does not decode starts nothing.
    app.cleanup_network();
    EXPECT_FALSE(connect_to_ip(app, "??"));
    EXPECT_FALSE(app.state().shared->client.load());
}

TEST_F(PartyFlowTest, GuestJoinsMeetsTheHostDrawsAndIsStarted) {
    GameServer other(session_peer_options(0));
    ASSERT_TRUE(other.start());
    st().net_port = other.port();
    open_friends();
    type("127.0.0.1");
    press(SDLK_RETURN);
    ASSERT_TRUE(frames_until([&] { return st().scene == "party_lobby" && !st().fade.active(); }));
    const std::optional<json> join = wait_message(other, "party_join");
    ASSERT_TRUE(join);
    EXPECT_EQ(join->value("name", ""), "Ada");
    // Decoding the text shows that a real picture was sent, not merely a non-empty field.
    ASSERT_TRUE(b64_to_surface(join->at("sprites").value("char", ""))) << "the guest's character travels";

    other.send_to_client({{"type", "party_welcome"}, {"name", "Hosty"}, {"sprites", {{"char", picture_b64(100, 80, COL_RED)}}}, {"mode", 1}});
    ASSERT_TRUE(frames_until([&] { return st().party_client_name == "Hosty"; }));
    EXPECT_EQ(st().party_mode_idx, 1);
    ASSERT_TRUE(st().party_client_char);
    // The 100x80 picture arrives as a surface 44 wide, so the lobby keeps a reduced copy and not
    // the picture at the size it was sent.
    EXPECT_EQ(st().party_client_char->w, 44);
    EXPECT_EQ(st().party_rects.count("start"), 0u) << "no START on the guest";
    other.send_to_client({{"type", "party_mode"}, {"mode", 4}});
    ASSERT_TRUE(frames_until([&] { return st().party_mode_idx == 4; }));
    // The mode in the start message differs from the 4 just announced. The checks below expect 2,
    // so the start's own value wins, and it switches the party from co-op to PvP.
    other.send_to_client({{"type", "party_start"}, {"mode", 2}});
    ASSERT_TRUE(frames_until([&] { return st().scene == "multi_draw" && !st().fade.active(); }));
    EXPECT_TRUE(app.state().shared->pvp_mode.load());
    EXPECT_FALSE(st().match.is_against_world);
    EXPECT_EQ(app.state().selected_mode, 2);
    ASSERT_TRUE(st().canvas);
    EXPECT_EQ(st().canvas->message().text(), "\u2713 Host started the game!");

    // FIGHT!: the drawings go to the host, then "ready"; the studio takes nothing more.
    click(centre(st().canvas->layout().fight.rect));
    EXPECT_TRUE(st().client_submitted_draw);
    // Submitting is local and immediate, but the host learns of it over the network, so frames run
    // until the ready flag arrives there.
    ASSERT_TRUE(frames_until([&] { return other.client_ready(); }));
    EXPECT_EQ(other.client_name(), "Ada");
    EXPECT_TRUE(other.client_sprites().contains("proj"));
    // At Art Pass level 1 no pet or accessory is in play here, so none dresses this fighter there.
    for (const char* locked : {"super", "hyper", "accessory", "pet"}) {
        EXPECT_FALSE(other.client_sprites().contains(locked)) << locked;
    }

    // The host's "start" brings the guest into the match with the host's PvP flag.
    other.send_to_client({{"type", "start"}, {"pvp", true}});
    ASSERT_TRUE(frames_until([&] { return st().scene == "multi_game"; }));
    EXPECT_FALSE(app.state().shared->client.load()->host_ready()) << "the start was taken";
}

TEST_F(PartyFlowTest, HostAnswersTheGuestStepsTheModeAndStartsOnlyWhenBothSubmitted) {
    open_friends();
    st().net_port = 0;  // any free port; the test reads it from the peer
    click(centre(friends_host_rect()));
    settle();
    ASSERT_EQ(st().scene, "host_lobby");
    // Holding the shared pointer keeps the peer usable by the test whatever the game later does
    // with its own reference.
    std::shared_ptr<GameServer> mine = app.state().shared->server.load();
    ASSERT_TRUE(mine && mine->running());

    GameClient other(session_peer_options(mine->port()));
    ASSERT_TRUE(other.connect("127.0.0.1"));
    other.send_data({{"type", "party_join"}, {"name", "Guesty"}, {"sprites", {{"char", picture_b64(60, 60, COL_BLUE)}}}});
    ASSERT_TRUE(frames_until([&] { return st().scene == "party_lobby" && !st().fade.active(); }));
    const std::optional<json> welcome = wait_message(other, "party_welcome");
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->value("name", ""), "Ada");
    // The welcome carries the host's current mode, so a guest who joins late starts from the same
    // choice.
    EXPECT_EQ(welcome->value("mode", -1), 0);
    EXPECT_EQ(st().party_client_name, "Guesty");
    ASSERT_TRUE(st().party_client_char);

    frame();  // the lobby is drawn, so its buttons are placed
    click(centre(st().party_rects.at("mode_left")));
    EXPECT_EQ(st().party_mode_idx, 4) << "left from 0 wraps to 4";
    const std::optional<json> mode = wait_message(other, "party_mode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->value("mode", -1), 4);
    // The clicks go from 4 to 0 and back to 4, so wrapping is tested both ways and the party
    // starts in a mode other than the default 0.
    click(centre(st().party_rects.at("mode_right")));
    EXPECT_EQ(st().party_mode_idx, 0);
    click(centre(st().party_rects.at("mode_left")));
    click(centre(st().party_rects.at("start")));
    ASSERT_TRUE(frames_until([&] { return st().scene == "multi_draw" && !st().fade.active(); }));
    // Any party_mode messages from the last two clicks are skipped by this wait.
    const std::optional<json> start = wait_message(other, "party_start");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->value("mode", -1), 4);
    EXPECT_FALSE(app.state().shared->pvp_mode.load()) << "co-op";

    // The host submits; Space does nothing until the guest is ready too.
    click(centre(st().canvas->layout().fight.rect));
    ASSERT_TRUE(st().host_ready_to_start);
    press(SDLK_SPACE);
    EXPECT_EQ(st().scene, "multi_draw");
    EXPECT_FALSE(st().pending_scene);
    // The drawings are sent before "ready", the same order the game uses as a guest, so the host
    // has them by the time it may start.
    other.send_data({{"type", "sprites"}, {"sprites", {{"char", picture_b64(60, 60, COL_BLUE)}}}, {"name", "Guesty"}});
    other.send_data({{"type", "ready"}});
    ASSERT_TRUE(frames_until([&] { return mine->client_ready(); }));
    press(SDLK_SPACE);
    // One press runs one frame, so the match is only pending here; the scene itself changes later.
    EXPECT_EQ(st().pending_scene.value_or(""), "multi_game");
    // The guest hears "start" with the party's PvP flag.
    bool started = false;
    // No frames are needed any more: "start" was sent in the frame that handled Space, and this
    // loop only waits for it to arrive.
    for (int i = 0; i < 300 && !started; ++i) {
        started = other.host_ready();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(started);
    EXPECT_FALSE(other.pvp_mode());
}

TEST_F(PartyFlowTest, BothOffersStandingSwapTheLockersOnTheHost) {
    open_friends();
    st().net_port = 0;
    click(centre(friends_host_rect()));
    settle();
    std::shared_ptr<GameServer> mine = app.state().shared->server.load();
    ASSERT_TRUE(mine);
    GameClient other(session_peer_options(mine->port()));
    ASSERT_TRUE(other.connect("127.0.0.1"));
    other.send_data({{"type", "party_join"}, {"name", "Guesty"}, {"sprites", json::object()}});
    ASSERT_TRUE(frames_until([&] { return st().scene == "party_lobby" && !st().fade.active(); }));
    frame();
    click(centre(st().party_rects.at("start")));
    ASSERT_TRUE(frames_until([&] { return st().scene == "multi_draw" && !st().fade.active(); }));

    // The host's offer first: it goes out, and nothing happens alone.
    click(centre(st().canvas->layout().trade.rect));
    ASSERT_TRUE(st().canvas->trade_offered());
    // Frames keep running while the offer crosses, so this also gives the host the chance to swap
    // alone, which it must not do.
    ASSERT_TRUE(frames_until([&] { return other.get_host_trade_offer().has_value(); }));
    // The guest's offer: a green character. The host swaps on its next frame.
    const std::string green = picture_b64(40, 40, COL_GREEN);
    other.send_data({{"type", "trade_offer"}, {"sprites", {{"char", green}}}});
    // The withdrawn offer flag is the sign that the swap is finished; the message, the used-up
    // offer and the stored picture are read only after it.
    ASSERT_TRUE(frames_until([&] { return !st().canvas->trade_offered(); }));
    EXPECT_EQ(st().canvas->message().text(), " Trade complete!");
    EXPECT_FALSE(mine->get_client_trade_offer()) << "the guest's offer is used up";
    SurfacePtr stored = st().db->load_art(*st().pid, "char");
    ASSERT_TRUE(stored);
    // Only the middle pixel is compared, so the test holds even if the picture is stored at
    // another size than the 40x40 sent.
    EXPECT_EQ(get_pixel(stored.get(), stored->w / 2, stored->h / 2), COL_GREEN) << "the traded picture is the locker's";
    bool executed = false;
    for (int i = 0; i < 300 && !executed; ++i) {
        executed = other.check_trade_executed();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(executed);
}

TEST_F(PartyFlowTest, TheGuestSwapsOnlyWhenItOffersAndKeepsItsOwnLockerAsAPreset) {
    GameServer other(session_peer_options(0));
    ASSERT_TRUE(other.start());
    join_drawing_phase(other);
    // The canvas is saved before the snapshot is taken, so the later comparison sees changes made
    // by a trade and not unsaved drawings being stored.
    ASSERT_TRUE(st().canvas->save_all());
    const std::string mine = stored_locker();
    const std::string green = picture_b64(40, 40, COL_GREEN);
    const nlohmann::json offer = {{"char", green}, {"proj", green}, {"scripts", {{"ON SHOOT", "TRIPLE SHOT"}}}};

    // A host that offers and executes while this player never offered takes nothing.
    other.send_to_client({{"type", "trade_offer"}, {"sprites", offer}});
    other.send_to_client({{"type", "trade_execute"}, {"sprites", offer}});
    // Both messages are on the guest before any frame runs, so the three frames that follow really
    // have the chance to act on them.
    guest_routed(other);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(stored_locker(), mine) << "an unasked trade changes no row";
    EXPECT_TRUE(own_presets().empty());
    EXPECT_NE(st().canvas->message().text(), " Trade complete!");
    EXPECT_NE(get_pixel(st().canvas->model().picture(0), 10, 10), COL_GREEN);

    // With this player's own offer on, the host's word carries the trade out.
    click(centre(st().canvas->layout().trade.rect));
    // The player's own standing offer is the one thing that differs from the refused attempt
    // above.
    ASSERT_TRUE(st().canvas->trade_offered());
    ASSERT_TRUE(frames_until([&] { return other.get_client_trade_offer().has_value(); }));
    other.send_to_client({{"type", "trade_execute"}, {"sprites", offer}});
    ASSERT_TRUE(frames_until([&] { return st().canvas->message().text() == " Trade complete!"; }));
    EXPECT_FALSE(st().canvas->trade_offered());
    SurfacePtr stored = st().db->load_art(*st().pid, "char");
    ASSERT_TRUE(stored);
    EXPECT_EQ(get_pixel(stored.get(), stored->w / 2, stored->h / 2), COL_GREEN);
    EXPECT_EQ(script_block(*st().db->read_active_scripts(*st().pid).row, "ON SHOOT"), "TRIPLE SHOT");

    // What was given away is the "Before trade" preset.
    std::vector<PresetListEntry> kept = own_presets();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "Before trade");
    std::optional<PresetData> before = st().db->load_preset_data(kept[0].id);
    ASSERT_TRUE(before && before->images.count("char"));
    SurfacePtr old_char = b64_to_surface(before->images.at("char"));
    // Skips the five characters of "char=" and stops at the first semicolon, which base64 never
    // contains. For "char=QUJD;..." the semicolon is at 9, so four characters are taken: "QUJD".
    SurfacePtr had = b64_to_surface(mine.substr(5, mine.find(';') - 5));
    ASSERT_TRUE(old_char && had);
    EXPECT_EQ(get_pixel(old_char.get(), old_char->w / 2, old_char->h / 2), get_pixel(had.get(), had->w / 2, had->h / 2));
    EXPECT_NE(get_pixel(old_char.get(), old_char->w / 2, old_char->h / 2), COL_GREEN);

    // A second trade replaces that preset with the locker it gave away (the green one).
    const std::string red = picture_b64(40, 40, COL_RED);
    other.send_to_client({{"type", "trade_offer"}, {"sprites", {{"char", red}}}});
    guest_routed(other);
    click(centre(st().canvas->layout().trade.rect));
    ASSERT_TRUE(st().canvas->trade_offered());
    // The execution carries no pictures, so the offer routed earlier has to be there already. The
    // locker being given away now holds the green character from the first trade.
    other.send_to_client({{"type", "trade_execute"}, {"sprites", json::object()}});
    ASSERT_TRUE(frames_until([&] { return !st().canvas->trade_offered(); }));
    kept = own_presets();
    ASSERT_EQ(kept.size(), 1u) << "one \"Before trade\" preset per profile";
    before = st().db->load_preset_data(kept[0].id);
    ASSERT_TRUE(before && before->images.count("char"));
    SurfacePtr second = b64_to_surface(before->images.at("char"));
    ASSERT_TRUE(second);
    EXPECT_EQ(get_pixel(second.get(), second->w / 2, second->h / 2), COL_GREEN);
}

TEST_F(PartyFlowTest, TheTradeTabOpensTheTradeCentreAndTheSessionGoesOn) {
    GameServer other(session_peer_options(0));
    ASSERT_TRUE(other.start());
    join_drawing_phase(other);
    // Other tabs do nothing in the drawing phase.
    click(centre(nav_tab_rect(SCREEN_W, TAB_PLAY)));
    settle();
    EXPECT_EQ(st().scene, "multi_draw");
    ASSERT_TRUE(app.state().shared->client.load());

    click(centre(nav_tab_rect(SCREEN_W, TAB_TRADE)));
    // Going to the trade centre counts as part of the session, unlike a visit to another tab, so
    // both the connection and the canvas with its offer state must survive the change of scene.
    settle();
    ASSERT_EQ(st().scene, "trade");
    auto guest = app.state().shared->client.load();
    ASSERT_TRUE(guest && guest->connected()) << "the session is kept";
    click(centre(nav_tab_rect(SCREEN_W, TAB_TRADE)));
    settle();
    EXPECT_EQ(st().scene, "trade");
    EXPECT_TRUE(app.state().shared->client.load()) << "TRADE again does not end it either";

    // The offer button sends the offer; the host's execution lands while the
    // trade centre is open.
    click(centre(trade_offer_rect()));
    ASSERT_TRUE(st().canvas->trade_offered());
    ASSERT_TRUE(frames_until([&] { return other.get_client_trade_offer().has_value(); }));
    other.send_to_client({{"type", "trade_offer"}, {"sprites", {{"char", picture_b64(40, 40, COL_GREEN)}}}});
    // The offer must be on the guest before the empty execution follows, because the green picture
    // checked below can come only from that offer.
    guest_routed(other);
    other.send_to_client({{"type", "trade_execute"}, {"sprites", json::object()}});
    ASSERT_TRUE(frames_until([&] { return !st().canvas->trade_offered(); }));
    SurfacePtr stored = st().db->load_art(*st().pid, "char");
    ASSERT_TRUE(stored);
    EXPECT_EQ(get_pixel(stored.get(), stored->w / 2, stored->h / 2), COL_GREEN);

    // Escape goes back to the drawing phase, still in the session.
    press(SDLK_ESCAPE);
    settle();
    EXPECT_EQ(st().scene, "multi_draw");
    EXPECT_TRUE(app.state().shared->client.load());

    // Without a session, Escape leaves the trade centre for the menu.
    press(SDLK_ESCAPE);
    settle();
    ASSERT_EQ(st().scene, "menu");
    EXPECT_FALSE(app.state().shared->client.load());
    click(centre(nav_tab_rect(SCREEN_W, TAB_TRADE)));
    settle();
    ASSERT_EQ(st().scene, "trade");
    press(SDLK_ESCAPE);
    settle();
    EXPECT_EQ(st().scene, "menu");
}

}  // namespace
