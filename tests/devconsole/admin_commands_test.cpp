/*
 * Puts developer commands through one frame's pass and checks what they change: the Art Pass
 * level, the fighter, the stored profile, the lobby server's balance and the virtual pads. Most
 * tests fill the process-wide queue with queue() and then call run(), which hands the fixture's
 * values to the pass and returns the new level and XP. Because the queue outlives a test, SetUp
 * empties it first. Other tests go further out, to a running lobby process, a real socket with a
 * whole GameApp, or SDL's event queue.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "platform/program_values.h"
#include "app/game_app.h"
#include "platform/headless_host.h"
#include "combat/player_state.h"
#include "devconsole/admin_commands.h"
#include "devconsole/admin_console.h"
#include "online/lobby_client.h"
#include "storage/profile_db.h"
#include "online/lobby_test_support.h"
#include "platform/gamepads.h"
#include "platform/virtual_gamepad.h"
#include "storage/storage_fixture.h"

using devconsole::_admin_cmd_queue;
using devconsole::_process_admin_commands;
using devconsole::AdminCommand;

namespace {

// Leaves the name empty and the pad number 0, so the pad test builds its AdminCommand values by
// hand.
void queue(const std::string& cmd, long long value = 0) { _admin_cmd_queue().put(AdminCommand{cmd, value, "", 0}); }

class AdminCommands : public testing::Test {
protected:
    void SetUp() override {
        _admin_cmd_queue().clear();
        // Both folders are redirected before ProfileDB is constructed, because its constructor is
        // given no path.
        env.set("INKCLASH_DATA_DIR", dir / "data");
        env.set("XDG_DATA_HOME", dir / "share");
        db = std::make_unique<ProfileDB>();
        // A failed creation becomes 0, which the assertion below turns into a set-up failure.
        pid = db->create_profile("Tester").value_or(0);
        ASSERT_GT(pid, 0);
    }
    // One frame's pass over the queued commands, with this fixture's session values.
    std::pair<int, int> run(PlayerState* player, std::pair<int, int> ap, ProfileDB* store, std::optional<int> profile,
                            std::optional<std::string> serial) {
        devconsole::AdminTargets t;
        t.player = player;
        t.db = store;
        t.pid = profile;
        t.game_serial = std::move(serial);
        // These point at fixture members, so what one run() changes is still there for the next
        // run() of the same test.
        t.ai_preset_tries = &ai_preset_tries;
        t.enemies_frozen = &enemies_frozen;
        t.answers = lobby_test::test_answers();
        return _process_admin_commands(ap, t);
    }
    // Members are destroyed in reverse order: the store goes first, then the environment guard,
    // then the folder they both depend on.
    TempDir dir;
    EnvGuard env;
    std::unique_ptr<ProfileDB> db;
    int pid = 0;
    int ai_preset_tries = 3;
    bool enemies_frozen = false;
};

}  // namespace

TEST_F(AdminCommands, ArtPassCommandsChangeTheLevelWithinItsBounds) {
    struct Case {
        int level, xp;
        std::string cmd;
        long long value;
        int want_level, want_xp;
    };
    // The level is held within 1 to 30 and XP is left alone at either end: 3 + 50 stops at 30, 3 -
    // 50 at 1, and 5 + (-10) at 1. With the LLONG values a plain 29 + LLONG_MAX would overflow a
    // signed integer, and so would negating LLONG_MIN to turn a subtraction into an addition, so
    // the bound has to be applied without forming that sum first.
    const Case cases[] = {
        {3, 40, "ap_level_add", 50, 30, 40},
        {3, 40, "ap_level_add", 2, 5, 40},
        {3, 40, "ap_level_sub", 50, 1, 40},
        {12, 40, "ap_level_sub", 2, 10, 40},
        {5, 40, "ap_level_add", -10, 1, 40},  // never below 1
        // The largest values a console line can carry stop at the bounds too.
        {29, 40, "ap_level_add", LLONG_MAX, 30, 40},
        {2, 40, "ap_level_add", LLONG_MIN, 1, 40},
        {2, 40, "ap_level_sub", LLONG_MAX, 1, 40},
        {29, 40, "ap_level_sub", LLONG_MIN, 30, 40},
        {7, 40, "unlock_all", 0, 30, 40},
        {17, 90, "reset_ap", 0, 1, 0},
        {4, 10, "something_else", 9, 4, 10},
    };
    // An unknown command is taken off the queue like the others but must leave both numbers as
    // they were.
    for (const Case& c : cases) {
        queue(c.cmd, c.value);
        auto [level, xp] = run(nullptr, {c.level, c.xp}, db.get(), pid, std::nullopt);
        EXPECT_EQ(level, c.want_level) << c.cmd << " " << c.value;
        EXPECT_EQ(xp, c.want_xp) << c.cmd << " " << c.value;
        EXPECT_EQ(_admin_cmd_queue().size(), 0u);
    }
}

TEST_F(AdminCommands, FighterCommandsActOnTheFighterAndNeedOne) {
    PlayerState p(600, 300);
    p.level = 10;
    p.max_hp = 235;
    p.hp = 20;
    queue("match_level_add", 3);
    run(&p, {5, 0}, db.get(), pid, std::nullopt);
    EXPECT_EQ(p.level, 10) << "level 10 stays 10";
    EXPECT_EQ(p.max_hp, 235);
    EXPECT_EQ(p.hp, 235) << "and HP is refilled";

    PlayerState q(600, 300);
    q.level = 4;
    q.xp = 33;
    q.xp_next = 150;
    // All seven commands are handled in a single run(), so this also covers several changes to one
    // fighter within a frame.
    queue("match_level_add", 100);  // one level whatever the value
    queue("god_mode");
    queue("god_mode");
    queue("god_mode");
    queue("add_kills", 5);
    queue("full_super");  // also while the super is still locked
    queue("full_hyper");
    run(&q, {5, 0}, db.get(), pid, std::nullopt);
    EXPECT_EQ(q.level, 5);
    // The two expected maxima are 15 HP a level apart: 160 at level 5 here, and 160 + 5 * 15 = 235
    // at level 10 above.
    EXPECT_EQ(q.max_hp, 160);
    EXPECT_EQ(q.hp, 160);
    EXPECT_TRUE(q.super_unlocked);
    // A level granted this way is not paid for with XP, so the progress of 33 out of 150 carries
    // over unchanged.
    EXPECT_EQ(q.xp, 33);
    EXPECT_EQ(q.xp_next, 150);
    // Three commands in one pass must end with the mode on, as a switch starting from off does:
    // on, off, on.
    EXPECT_TRUE(q.god_mode);
    EXPECT_EQ(q.kills, 5);
    EXPECT_EQ(q.super_charge, 100.0);
    EXPECT_EQ(q.hyper_charge, 100.0);

    // Kills stay a count however far a value would take them.
    queue("add_kills", LLONG_MAX);
    run(&q, {5, 0}, db.get(), pid, std::nullopt);
    // 5 + LLONG_MAX stops at two thousand million, a bound that still fits a 32-bit int.
    EXPECT_EQ(q.kills, 2000000000);
    // Two in a row, because the second starts from the lower bound: -2000000000 + LLONG_MIN would
    // overflow even a long long.
    queue("add_kills", LLONG_MIN);
    queue("add_kills", LLONG_MIN);
    run(&q, {5, 0}, db.get(), pid, std::nullopt);
    EXPECT_EQ(q.kills, -2000000000);

    // Without a fighter these are skipped, while the Art Pass ones still apply.
    queue("heal");
    queue("add_kills", 5);
    queue("ap_level_add", 1);
    auto [level, xp] = run(nullptr, {5, 0}, db.get(), pid, std::nullopt);
    EXPECT_EQ(level, 6);
    EXPECT_EQ(_admin_cmd_queue().size(), 0u);
}

TEST_F(AdminCommands, ArtPassChangesReachTheFighterAtOnce) {
    PlayerState p(600, 300);
    p.ap_lv = 3;
    queue("heal");
    run(&p, {3, 0}, db.get(), pid, std::nullopt);
    EXPECT_EQ(p.ap_lv, 3) << "untouched without an Art Pass command";
    queue("unlock_all");
    // The level passed in is still 3, so a 30 in the fighter can only come from the result of this
    // command.
    run(&p, {3, 0}, db.get(), pid, std::nullopt);
    EXPECT_EQ(p.ap_lv, 30);
}

TEST_F(AdminCommands, FreezeTwiceLeavesEnemiesMovingAndAiTriesCount) {
    const int tries = ai_preset_tries;
    queue("freeze_enemies");
    run(nullptr, {1, 0}, db.get(), pid, std::nullopt);
    EXPECT_TRUE(enemies_frozen);
    // The flag is still true from the run before, so this single command has to switch it back
    // off.
    queue("freeze_enemies");
    queue("add_ai_try");
    queue("add_ai_try");
    run(nullptr, {1, 0}, db.get(), pid, std::nullopt);
    EXPECT_FALSE(enemies_frozen);
    EXPECT_EQ(ai_preset_tries, tries + 2);
}

TEST_F(AdminCommands, AddDustRaisesTheStoredBalanceAndKeepsTheLists) {
    // Both lists start non-empty, so an update that wrote only the balance and dropped them would
    // show: 12.5 + 30 = 42.5 with the lists intact.
    db->set_dust(pid, 12.5, std::vector<std::string>{"music_box"}, std::vector<std::string>{"music_box"});
    queue("add_dust", 30);
    run(nullptr, {1, 0}, db.get(), pid, std::nullopt);
    DustState d = db->get_dust(pid).value();
    EXPECT_DOUBLE_EQ(d.dust, 42.5);
    EXPECT_EQ(d.owned_items, std::vector<std::string>{"music_box"});
    EXPECT_EQ(d.equipped_items, std::vector<std::string>{"music_box"});

    // Without a profile or store it waits for nothing and changes nothing.
    queue("add_dust", 30);
    run(nullptr, {1, 0}, nullptr, pid, std::nullopt);
    queue("add_dust", 30);
    run(nullptr, {1, 0}, db.get(), std::nullopt, std::nullopt);
    // Neither command was kept for later or applied: the balance is not 72.5 or 102.5.
    EXPECT_DOUBLE_EQ(db->get_dust(pid).value().dust, 42.5);
}

namespace {

// The server's balance for a serial, read the way the game reads it.
double server_dust(const std::string& serial) {
    // Stays -1 if no answer came. The callback writes to this local by reference, so the answers
    // are drained before the function returns.
    double got = -1;
    lobby_worker::get_dust(*lobby_test::test_answers(), serial, [&](double d, std::vector<std::string>) { got = d; });
    lobby_test::test_answers()->drain();
    return got;
}

}  // namespace

TEST_F(AdminCommands, AddDustSendsOneRequestPerCommandOnlyWithAGameSerial) {
    lobby_test::LobbyProcess lobby(dir / "lobby.db");
    ASSERT_TRUE(lobby.started()) << "inkclash-lobby did not start";
    env.set("INKCLASH_LOBBY_URL", lobby.url());
    const std::string serial = "IC-TEST-AAAA-0001";

    // Only these two reach the server, 5 + 3 = 8. The two sevens below are local only, which gives
    // 5 + 3 + 7 + 7 = 22 in the profile.
    queue("add_dust", 5);
    queue("add_dust", 3);
    run(nullptr, {1, 0}, db.get(), pid, serial);
    // Without a serial, or with one that is not a game serial, nothing is sent.
    queue("add_dust", 7);
    run(nullptr, {1, 0}, db.get(), pid, std::nullopt);
    queue("add_dust", 7);
    run(nullptr, {1, 0}, db.get(), pid, std::string("XX-TEST-AAAA-0001"));

    double dust = -1;
    // The requests are not finished when run() returns, so the balance is asked for every 50 ms,
    // up to 100 times. Comparing doubles exactly is fine here, as small whole numbers are exact.
    for (int i = 0; i < 100 && dust != 8.0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dust = server_dust(serial);
    }
    EXPECT_EQ(dust, 8.0);
    // Time for a wrongly sent 7 to arrive, which would lift the balance to 15 or more.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server_dust(serial), 8.0) << "no further request arrived";
    EXPECT_DOUBLE_EQ(db->get_dust(pid).value().dust, 22.0) << "the local balance rose by every command";
}

namespace {

// Returns the length of the reply, 0 if the listener closed without one, or a negative number on
// failure. A result above 0 therefore means the command is already in the queue before any frame
// runs.
int connect_and_send(int port, const std::string& text) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    char buf[256];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);  // the reply comes once the command is queued
    ::close(fd);
    return static_cast<int>(n);
}

}  // namespace

TEST_F(AdminCommands, CommandsSentBeforeAProfileIsLoadedApplyOnTheFirstLoadedFrame) {
    // Port 0 lets the system pick a free port, and the listener returns the one it got.
    const int port = devconsole::start_admin_listener(0);
    ASSERT_GT(port, 0);
    set_screen_size(1280, 720);
    HeadlessHost host(1280, 720);
    GameApp app(host);
    app.start();
    AppState& st = app.state();
    ASSERT_TRUE(st.db);

    ASSERT_GT(connect_and_send(port, "{\"cmd\": \"ap_level_add\", \"value\": 4}\n"), 0);
    ASSERT_GT(connect_and_send(port, "{\"cmd\": \"add_kills\", \"value\": 5}\n"), 0);
    for (int i = 0; i < 5; ++i) app.run_frame();
    EXPECT_EQ(_admin_cmd_queue().size(), 2u) << "no profile loaded: the commands wait";
    EXPECT_EQ(st.ap_level, 1);

    st.pid = st.db->create_profile("Late");
    // The waiting command must add to the level present when it is applied, 3 + 4 = 7, and not to
    // the 1 the app had when it was sent.
    st.ap_level = 3;
    st.match.player.emplace(600, 300);
    st.match.match_kills = 2;
    app.run_frame();
    EXPECT_EQ(_admin_cmd_queue().size(), 0u);
    EXPECT_EQ(st.ap_level, 7);
    EXPECT_EQ(st.match.player->ap_lv, 7);
    EXPECT_EQ(st.match.player->kills, 5) << "the HUD shows the extra kills";
    EXPECT_EQ(st.match.match_kills, 2) << "the award counts only real kills";
}

TEST_F(AdminCommands, VirtualPadsArePluggedInMovedAndUnpluggedByNumber) {
    if (!Gamepads::start_subsystem()) GTEST_SKIP() << "SDL's game-controller subsystem does not start here";
    std::vector<std::unique_ptr<VirtualGamepad>> pads;
    Gamepads seen;
    // One frame of pad handling: the commands are applied, then SDL is pumped and its events are
    // passed to the game's own view of the pads. The other targets stay unset, as these commands
    // need only the pad list.
    auto step = [&](std::vector<AdminCommand> cmds) {
        for (AdminCommand& c : cmds) _admin_cmd_queue().put(std::move(c));
        devconsole::AdminTargets t;
        t.virtual_pads = &pads;
        _process_admin_commands({1, 0}, t);
        // What the game would see of them.
        SDL_PumpEvents();
        // The range runs from the first joystick event up to just before the touch events, so it
        // takes joystick and game-controller events and leaves the rest in SDL's queue.
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_FINGERDOWN - 1) > 0) seen.handle_device_event(e);
    };
    step({{"pad_attach", 0, "", 0}, {"pad_attach", 0, "", 0}});
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_EQ(seen.count(), 2);

    // The fields are command, value, name and pad number. The two pads get opposite stick ends, so
    // a mix-up between them shows in left_x. The unknown axis and pad 7 must be ignored.
    step({{"pad_axis", 32767, "leftx", 0}, {"pad_axis", 32767, "righttrigger", 0}, {"pad_button", 1, "y", 0},
          {"pad_axis", -32768, "leftx", 1}, {"pad_axis", 5, "no_such_axis", 0}, {"pad_button", 1, "a", 7}});
    std::optional<GamepadState> s = seen.first_state();
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->left_x, 1.0);
    EXPECT_DOUBLE_EQ(s->right_trigger, 1.0);
    EXPECT_TRUE(s->held(SDL_CONTROLLER_BUTTON_Y));
    EXPECT_FALSE(s->held(SDL_CONTROLLER_BUTTON_A)) << "pad 7 does not exist";

    // Unplugging the first leaves the second (its stick held left) to play.
    step({{"pad_detach", 0, "", 0}, {"pad_detach", 0, "", 5}});
    // Only one pad goes, since there is no pad 5 to detach. The survivor is now at index 0 of the
    // list.
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(seen.count(), 1);
    s = seen.first_state();
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->left_x, -1.0);

    // No more than four at once.
    step({{"pad_attach", 0, "", 0}, {"pad_attach", 0, "", 0}, {"pad_attach", 0, "", 0}, {"pad_attach", 0, "", 0}});
    // One pad was left and four more were asked for, so the last request must be refused.
    EXPECT_EQ(pads.size(), devconsole::MAX_VIRTUAL_PADS);
    // Destroying the pads only makes SDL report them gone. The empty step is what carries those
    // events to the game's view.
    pads.clear();
    step({});
    EXPECT_EQ(seen.count(), 0);
}
