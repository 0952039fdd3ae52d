// The profile session and the frame loop against the real inkclash-lobby on a
// free loopback port: a load fetches the balance and the cloud copy, a
// finished match is sent, the cloud copy stays with the profile that synced
// it, the leaderboard scene fetches the list, and without a server the game
// plays on silently.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/program_values.h"
#include "app/game_app.h"
#include "platform/headless_host.h"
#include "app/profile_session.h"
#include "combat/tuning.h"
#include "online/lobby_test_support.h"
#include "storage/failing_reads.h"
#include "storage/sprite_codec.h"
#include "storage/sql_statement.h"
#include "storage/store_test_access.h"

using namespace lobby_test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

class LobbySessionTest : public testing::Test {
protected:
    // The order matters: the directories and the lobby's URL have to be in the environment before
    // app.start(), or the game would start with other paths and another server. The leaderboard is
    // emptied because leaderboard_entry returns at once for a name already listed. If the lobby
    // does not start, the assertion ends SetUp and googletest skips the test body but still calls
    // TearDown.
    void SetUp() override {
        app.state().shared->actions.drain();
        app.state().shared->leaderboard.replace({});
        data_.emplace("INKCLASH_DATA_DIR", dir_.file("data"));
        mirrors_.emplace("XDG_DATA_HOME", dir_.file("share"));
        lobby_.emplace(dir_.file("lobby.db"));
        ASSERT_TRUE(lobby_->started()) << lobby_->log();
        url_.emplace("INKCLASH_LOBBY_URL", lobby_->url());
        set_screen_size(1280, 720);
        app.start();
    }
    // Callbacks still waiting in the queue run here, before shutdown, and not after it.
    void TearDown() override {
        app.state().shared->actions.drain();
        app.shutdown();
    }

    AppState& st() { return app.state(); }
    ProfileDB& db() { return *app.state().db; }

    // Runs frames (each drains app.state().shared->actions first) until `done`, for up to 10 s.
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        // The condition is tested before the first frame, so one that already holds costs no
        // frame. The limit is real time and not a number of frames, because the answers come from
        // other threads and another process. A condition that is always false turns this into a
        // fixed wait during which late answers are still applied.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            app.run_frame();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // What the server holds as the installation's cloud copy (null when none).
    json server_copy(const std::string& serial) {
        // Stays null unless the callback assigns it. The callback holds a reference to this local,
        // so it has to run before the function returns: the drain straight after the fetch does
        // that. The same drain also runs whatever else was queued, such as answers to an earlier
        // load.
        json out;
        lobby_worker::fetch_profile(app.state().shared->actions, serial, [&out](const json& j) { out = j; });
        app.state().shared->actions.drain();
        return out;
    }
    // Enters the leaderboard scene until the list holds `name` (the score is
    // sent on its own thread, so an early fetch may not see it yet).
    std::optional<LeaderboardEntry> leaderboard_entry(const std::string& name) {
        auto find = [&]() -> std::optional<LeaderboardEntry> {
            for (const LeaderboardEntry& e : *app.state().shared->leaderboard.get()) {
                if (e.name == name) return e;
            }
            return std::nullopt;
        };
        // Each pass enters the scene anew and so starts a new fetch, then gives it 500 ms; 20
        // passes make about 10 s. If the name is already listed, the loop is skipped and the entry
        // found is returned without a fetch.
        for (int attempt = 0; attempt < 20 && !find(); ++attempt) {
            app.switch_scene(SCENE_LEADERBOARD);
            frames_until([&] { return find().has_value(); }, 500ms);
        }
        return find();
    }

    // Members are destroyed in reverse order, so the directory goes last, after the game and the
    // lobby process that keep files in it. The optionals let SetUp choose when each variable is
    // set and when the server starts.
    TempDir dir_;
    std::optional<EnvVar> data_, mirrors_, url_;
    std::optional<LobbyProcess> lobby_;
    HeadlessHost host{1280, 720};
    GameApp app{host};
};

// Ava's progress as a connection of its own reads it from the file.
std::string query_file_row(const std::string& path, int pid) {
    sqlite3* con = nullptr;
    std::string out = "cannot open";
    // On a failed open the text stays "cannot open", which no expected row equals. The statement
    // lives inside this block so that it is finished before the connection is closed.
    if (sqlite3_open_v2(path.c_str(), &con, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        SqlStatement q(con, "SELECT ap_level || ',' || ap_xp || ',' || total_kills || ',' || total_games || ',' || "
                            "best_kills FROM progress WHERE profile_id = ?");
        q.bind(1, pid);
        out = q.step() ? q.text_at(0) : "no row";
    }
    // SQLite can hand back a handle even when opening fails, so the close is outside the block;
    // closing a null handle does nothing.
    sqlite3_close_v2(con);
    return out;
}

// Stands between the game and the real server; while `down` it answers 503.
struct SwitchableProxy {
    // Passes each request on with a client of its own and copies back status and body. Anything
    // that is not a GET goes out as a JSON POST. If the real server gives no answer, the game sees
    // 502, which keeps that case apart from the 503 of `down`.
    explicit SwitchableProxy(int lobby_port)
        : server([this, lobby_port](const httplib::Request& req, httplib::Response& res) {
              if (down.load()) {
                  res.status = 503;
                  res.set_content("down", "text/plain");
                  return;
              }
              httplib::Client cli("127.0.0.1", lobby_port);
              auto r = req.method == "GET" ? cli.Get(req.target)
                                           : cli.Post(req.target, req.body, "application/json");
              if (!r) {
                  res.status = 502;
                  return;
              }
              res.status = r->status;
              res.set_content(r->body, "application/json");
          }) {}
    // Counts what arrived, whatever the answer was, so a request refused with 503 counts too. The
    // test that takes the server down relies on this to know that the copy was attempted.
    size_t count(const std::string& action) const {
        size_t n = 0;
        for (const Recorded& r : server.requests()) n += r.target.find("action=" + action) != std::string::npos;
        return n;
    }
    // Atomic because the test writes it while the server's threads read it. Declared before the
    // server so that it exists before the first request and outlives the last one.
    std::atomic<bool> down{false};
    RecordingServer server;
};

}  // namespace

TEST_F(LobbySessionTest, LoadFetchesBalanceAndCloudCopyAndAFinishedMatchIsSent) {
    int ava = db().create_profile("Ava").value();
    ASSERT_TRUE(db().save_progress(ava, 10, 0, 0, 0, 0));
    ASSERT_TRUE(db().save_art(ava, "super", make_filled_surface(60, 60, Color(220, 20, 20)).get()));
    const std::string serial = db().get_game_serial().value();
    lobby_worker::add_dust(app.state().shared->actions, serial, 7.5, {});  // the installation's balance on the server

    load_profile(st(), ava);
    // The load has only asked for the balance; no frame has run yet, so the local value is still
    // the one in use.
    EXPECT_EQ(st().eraser_dust, 0.0) << "usable at once with the local values";
    ASSERT_TRUE(frames_until([&] { return st().eraser_dust == 7.5; })) << "the server's balance arrives";
    EXPECT_EQ(db().get_dust(ava).value().dust, 7.5);

    // A finished match: 6 kills at level 10 (447 XP needed) gives 90 XP.
    award_xp(st(), 6);
    // Ownership is noted only when the server's answer has been handled, so waiting for it also
    // guarantees that the copy can be read back below.
    ASSERT_TRUE(frames_until([&] { return cloud_copy_owner(db()) == ava; })) << "the server confirms the copy";
    json copy = server_copy(serial);
    ASSERT_TRUE(copy.is_object());
    EXPECT_EQ(copy.value("name", ""), "Ava");
    EXPECT_EQ(copy.value("level", 0), 10);
    EXPECT_EQ(copy.value("xp", 0), 90);
    EXPECT_EQ(copy.value("kills", 0), 6);
    EXPECT_EQ(copy.value("games", 0), 1);
    EXPECT_EQ(copy.value("best_kills", 0), 6);
    ASSERT_TRUE(copy.contains("art_data"));
    // Only "super" was drawn, yet "char" and "proj" are sent as well, while "pet" is left out.
    for (const char* slot : {"char", "proj", "super"}) EXPECT_TRUE(copy["art_data"].contains(slot)) << slot;
    EXPECT_FALSE(copy["art_data"].contains("pet"));
    SurfacePtr super_art = b64_to_surface(copy["art_data"].value("super", ""));
    ASSERT_TRUE(super_art);
    EXPECT_EQ(get_pixel(super_art.get(), 30, 30), Color(220, 20, 20));
    auto entry = leaderboard_entry("Ava");
    ASSERT_TRUE(entry) << "the score reaches the leaderboard";
    EXPECT_EQ(entry->level, 10);
    EXPECT_EQ(entry->kills, 6);

    // The local database falls behind (an older copy of it); the next load
    // brings the profile's cloud copy back.
    ASSERT_TRUE(db().save_progress(ava, 1, 0, 0, 0, 0, 3));
    ASSERT_TRUE(db().save_art(ava, "super", nullptr));
    ASSERT_TRUE(db().set_dust(ava, 0.0));
    load_profile(st(), ava);
    // Zero here proves that the load took the lowered row, so the 6 kills awaited next can only
    // come from the cloud copy.
    EXPECT_EQ(st().total_kills, 0);
    // Balance and copy are two separate requests that may be answered in either order, so both are
    // awaited.
    ASSERT_TRUE(frames_until([&] { return st().total_kills == 6 && st().eraser_dust == 7.5; }));
    EXPECT_EQ(st().ap_level, 10);
    EXPECT_EQ(st().ap_xp, 90);
    EXPECT_EQ(db().get_progress(ava), (ProgressRecord{10, 90, 6, 1, 6, 3}));
    SurfacePtr restored = db().load_art(ava, "super");
    ASSERT_TRUE(restored);
    EXPECT_EQ(get_pixel(restored.get(), 30, 30), Color(220, 20, 20));
}

TEST_F(LobbySessionTest, TheCloudCopyStaysWithTheProfileThatSyncedIt) {
    SwitchableProxy proxy(lobby_->port());
    // The game is already running; requests made from here on go through the proxy.
    url_.emplace("INKCLASH_LOBBY_URL", proxy.server.url());
    int ava = db().create_profile("Ava").value();
    int bo = db().create_profile("Bo").value();
    const std::string serial = db().get_game_serial().value();
    lobby_worker::add_dust(app.state().shared->actions, serial, 3.0, {});

    load_profile(st(), ava);
    award_xp(st(), 4);
    ASSERT_TRUE(frames_until([&] { return cloud_copy_owner(db()) == ava; }));

    // Bo shares the installation's balance, but not Ava's copy.
    load_profile(st(), bo);
    ASSERT_TRUE(frames_until([&] { return st().eraser_dust == 3.0; }));
    bool answered = false;
    // The callback is made while Bo is loaded and is then handed Ava's copy, as a load would do.
    // `answered` shows that the copy really arrived; without it the checks on Bo would also pass
    // if nothing had come back.
    CloudCallback apply = cloud_callback(st());
    lobby_worker::fetch_profile(app.state().shared->actions, serial, [&](const json& copy) {
        answered = copy.value("name", "") == "Ava";
        apply(copy);
    });
    app.state().shared->actions.drain();
    ASSERT_TRUE(answered) << "the server answers with Ava's copy";
    EXPECT_EQ(st().profile_name, "Bo");
    EXPECT_EQ(st().ap_level, 1);
    EXPECT_EQ(st().total_kills, 0);
    EXPECT_EQ(db().get_progress(bo), (ProgressRecord{1, 0, 0, 0, 0, 3}));

    // Bo's match while the server is down: Bo's copy never arrives, the server
    // still holds Ava's, and it must not land on Bo later.
    proxy.down = true;
    award_xp(st(), 2);
    // Ava's copy was the first sync request and Bo's refused one is the second.
    ASSERT_TRUE(frames_until([&] { return proxy.count("sync_profile") == 2; }));
    proxy.down = false;
    // Sending Bo's copy withdraws Ava's ownership before any answer is known, and the 503 confirms
    // nobody new. With no owner, the copy still on the server is applied to neither profile.
    EXPECT_EQ(cloud_copy_owner(db()), std::nullopt);
    load_profile(st(), bo);
    answered = false;
    apply = cloud_callback(st());
    lobby_worker::fetch_profile(app.state().shared->actions, serial, [&](const json& copy) {
        answered = copy.value("name", "") == "Ava";
        apply(copy);
    });
    app.state().shared->actions.drain();
    ASSERT_TRUE(answered);
    EXPECT_EQ(st().profile_name, "Bo");
    EXPECT_EQ(st().total_kills, 2);
    EXPECT_EQ(st().total_games, 1);
    EXPECT_EQ(db().get_progress(bo).value().total_kills, 2);
    EXPECT_EQ(db().load_art(bo, "char")->w, 120);

    // Bo's next match reaches the server; from then on the copy is Bo's.
    award_xp(st(), 1);
    ASSERT_TRUE(frames_until([&] { return cloud_copy_owner(db()) == bo; }));
    EXPECT_EQ(server_copy(serial).value("name", ""), "Bo");
    // Bo has 2 + 1 = 3 kills by now. With the local row back at zero, the 3 awaited below has to
    // come from the server.
    ASSERT_TRUE(db().save_progress(bo, 1, 0, 0, 0, 0, 3));
    load_profile(st(), bo);
    ASSERT_TRUE(frames_until([&] { return st().total_kills == 3; })) << "Bo's own copy comes back";
}

TEST_F(LobbySessionTest, OnlyACopyTheServerStoredIsConfirmed) {
    SwitchableProxy proxy(lobby_->port());
    url_.emplace("INKCLASH_LOBBY_URL", proxy.server.url());
    int ava = db().create_profile("Ava").value();
    const std::string serial = db().get_game_serial().value();
    // Changes only the database, so each use is followed by load_profile to bring the scripts into
    // the running state before the next match.
    auto set_scripts = [&](const std::string& always) {
        ASSERT_TRUE(db().save_locker(ava, {}, ActiveScripts{{"ALWAYS", always}}));
    };

    // A copy the server refuses (a script name longer than it keeps).
    set_scripts(std::string(100, 'X'));
    ASSERT_TRUE(load_profile(st(), ava).loaded);
    award_xp(st(), 2);
    ASSERT_TRUE(frames_until([&] { return proxy.count("sync_profile") == 1; }));
    frames_until([] { return false; }, 1s);  // time for an answer to come back
    EXPECT_EQ(cloud_copy_owner(db()), std::nullopt) << "a refused copy has no owner";
    EXPECT_TRUE(server_copy(serial).is_null()) << server_copy(serial).dump();

    // The next copy is stored, and the server's answer makes Ava its owner.
    set_scripts("HEAL WAVE");
    ASSERT_TRUE(load_profile(st(), ava).loaded);
    award_xp(st(), 3);
    ASSERT_TRUE(frames_until([&] { return cloud_copy_owner(db()) == ava; }));
    json copy = server_copy(serial);
    // The refused match still counted locally: 2 kills from it and 3 from this one make 5, over
    // two games. A refused copy therefore loses no progress, as the next one carries the totals.
    EXPECT_EQ(copy.value("kills", 0), 5);
    EXPECT_EQ(copy.value("games", 0), 2);
    EXPECT_EQ(copy["active_scripts"], (json{{"ALWAYS", "HEAL WAVE"}}));
}

TEST_F(LobbySessionTest, AFailedProgressReadThenAFinishedMatchLeavesTheRowTheMirrorsAndTheServerCopyAlone) {
    int ava = db().create_profile("Ava").value();
    ASSERT_TRUE(db().save_progress(ava, 10, 0, 40, 8, 9));
    const std::string serial = db().get_game_serial().value();
    ASSERT_TRUE(load_profile(st(), ava).loaded);
    award_xp(st(), 6);
    ASSERT_TRUE(frames_until([&] { return cloud_copy_owner(db()) == ava; }));
    ASSERT_TRUE(leaderboard_entry("Ava"));

    const std::string main_file = dir_.file("data/inkclash.db");
    const std::string mirror = dir_.file("share/Inkclash/inkclash.db");
    // Reads through the game's own connection, while query_file_row opens a second one. Comparing
    // both shows that the row is unchanged in the file too, and not just as the game sees it.
    auto stored_row = [&] {
        SqlStatement q(StoreTestAccess::con(db()), "SELECT ap_level || ',' || ap_xp || ',' || total_kills || ',' || total_games || ',' || "
                                 "best_kills FROM progress WHERE profile_id = ?");
        q.bind(1, ava);
        return q.step() ? q.text_at(0) : std::string("no row");
    };
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };

    // The game starts again, and this time Ava's progress cannot be read.
    app.state().shared->actions.drain();
    app.shutdown();
    app.start();
    const std::string row_before = stored_row();
    // Saved as level 10 with 0 XP, 40 kills, 8 games and a best of 9; the match of 6 kills adds 90
    // XP, giving 46 kills and 9 games, and the best stays 9 because 6 is lower.
    ASSERT_EQ(row_before, "10,90,46,9,9");
    // Backups are written in the background, so the mirror is read only once they are done; one
    // finishing later would change the bytes and look like damage from the failed load.
    db().wait_for_backups();
    const std::string mirror_before = bytes(mirror);
    const json copy_before = server_copy(serial);
    ASSERT_EQ(copy_before.value("kills", 0), 46);
    {
        testing::internal::CaptureStdout();
        // Limited to this block because stored_row reads the same table over the same connection
        // right after it.
        FailingReads fail(StoreTestAccess::con(db()), {"progress"});
        ProfileLoad result = load_profile(st(), ava);
        EXPECT_FALSE(result.loaded);
        EXPECT_EQ(result.message, PROFILE_READ_FAILED_TEXT);
        award_xp(st(), 3);  // a match that ends now
        // A wrong save or upload would need time to show, so frames run for a second before
        // everything is compared.
        frames_until([] { return false; }, 1s);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(stored_row(), row_before);
    EXPECT_EQ(query_file_row(main_file, ava), row_before);
    db().wait_for_backups();
    EXPECT_EQ(bytes(mirror), mirror_before);
    EXPECT_EQ(server_copy(serial), copy_before);
    auto entry = leaderboard_entry("Ava");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->kills, 46);
}

// The recorder accepts everything, so the evidence is which requests arrive. The two from the load
// are awaited first, which makes the third the match's own: the score is still submitted, but no
// copy follows.
TEST_F(LobbySessionTest, NoCopyIsSentWhenADrawingCannotBeRead) {
    RecordingServer recorder([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok": true})", "application/json");
    });
    url_.emplace("INKCLASH_LOBBY_URL", recorder.url());
    int pid = db().create_profile("Cara").value();
    ASSERT_TRUE(load_profile(st(), pid).loaded);
    ASSERT_TRUE(recorder.wait_for_requests(2, 10s));  // get_dust, fetch_profile
    testing::internal::CaptureStdout();
    {
        // A copy without the drawing would replace the server's copy, drawing and all.
        FailingReads fail(StoreTestAccess::con(db()), {"drawn_art"});
        // The drawings are read during this call, since the reads fail only until the block ends.
        award_xp(st(), 3);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(db().get_progress(pid).value().total_kills, 3) << "the progress itself is saved";
    ASSERT_TRUE(recorder.wait_for_requests(3, 10s));
    EXPECT_FALSE(recorder.wait_for_requests(4, 1s));
    for (const Recorded& r : recorder.requests()) {
        EXPECT_EQ(r.target.find("action=sync_profile"), std::string::npos) << r.target;
    }
    EXPECT_NE(recorder.requests().back().target.find("action=submit_score"), std::string::npos);
}

// The owner has to be noted before a copy goes out. Were it sent anyway, the server would hold
// Cara's drawing and progress while the note still named whoever owned the copy before, and that
// note decides to whom a fetched copy is applied.
TEST_F(LobbySessionTest, NoCopyIsSentWhenWhoseItIsCannotBeNoted) {
    RecordingServer recorder([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok": true})", "application/json");
    });
    url_.emplace("INKCLASH_LOBBY_URL", recorder.url());
    int pid = db().create_profile("Cara").value();
    load_profile(st(), pid);
    ASSERT_TRUE(recorder.wait_for_requests(2, 10s));  // get_dust, fetch_profile
    // A database that refuses the note (a full disk behaves the same).
    sql_exec(StoreTestAccess::con(db()),
             "CREATE TRIGGER refuse_note BEFORE INSERT ON settings WHEN NEW.key = 'cloud_profile_id' "
             "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    testing::internal::CaptureStdout();
    award_xp(st(), 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Inkclash] Could not note whose cloud copy is sent"), std::string::npos) << out;
    EXPECT_EQ(db().get_progress(pid).value().total_kills, 3) << "the progress itself is saved";
    ASSERT_TRUE(recorder.wait_for_requests(3, 10s));
    EXPECT_FALSE(recorder.wait_for_requests(4, 1s));
    for (const Recorded& r : recorder.requests()) {
        EXPECT_EQ(r.target.find("action=sync_profile"), std::string::npos) << r.target;
    }
    EXPECT_NE(recorder.requests().back().target.find("action=submit_score"), std::string::npos);
}

TEST_F(LobbySessionTest, EnteringTheLeaderboardStartsOneFetchEachTime) {
    RecordingServer recorder([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok": true, "leaderboard": [{"name": "Zed", "level": 30, "kills": 999}]})",
                        "application/json");
    });
    url_.emplace("INKCLASH_LOBBY_URL", recorder.url());
    // Other scenes start no request, and entering the leaderboard twice in a row starts two. The
    // fetch begins inside switch_scene itself: both requests arrive before a single frame has run.
    app.switch_scene(SCENE_ARTPASS);
    app.switch_scene(SCENE_MENU);
    app.switch_scene(SCENE_LEADERBOARD);
    app.switch_scene(SCENE_LEADERBOARD);
    ASSERT_TRUE(recorder.wait_for_requests(2, 10s));
    EXPECT_FALSE(recorder.wait_for_requests(3, 500ms));
    for (const Recorded& r : recorder.requests()) EXPECT_EQ(r.target, "/lobby?action=leaderboard");
    ASSERT_TRUE(frames_until([this] { return !app.state().shared->leaderboard.get()->empty(); }));
    EXPECT_EQ(app.state().shared->leaderboard.get()->front(), (LeaderboardEntry{"Zed", 30, 999}));
    EXPECT_EQ(st().scene, "profiles") << "the scene itself waits for the fade";
}

TEST_F(LobbySessionTest, WithoutAServerTheGamePlaysOnSilently) {
    // Nothing listens on this port, so each request fails to connect.
    url_.emplace("INKCLASH_LOBBY_URL", "http://127.0.0.1:" + std::to_string(unused_port()) + "/lobby");
    int pid = db().create_profile("Solo").value();
    ASSERT_TRUE(db().set_dust(pid, 1.5));
    testing::internal::CaptureStdout();
    load_profile(st(), pid);
    award_xp(st(), 5);
    app.switch_scene(SCENE_LEADERBOARD);
    // At least 200 ms of frames: time for the failed requests to come back and be handled, and for
    // the fade to end so that the scene has really changed. The captured output then covers those
    // failures too.
    for (int i = 0; i < 40; ++i) {
        app.run_frame();
        std::this_thread::sleep_for(5ms);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "") << "nothing is reported";
    EXPECT_TRUE(st().running);
    EXPECT_EQ(st().scene, "leaderboard");
    EXPECT_EQ(st().eraser_dust, 1.5);
    EXPECT_EQ(st().total_kills, 5);
    EXPECT_EQ(db().get_progress(pid).value().total_kills, 5);
    EXPECT_TRUE(app.state().shared->leaderboard.get()->empty());
    EXPECT_EQ(cloud_copy_owner(db()), std::nullopt) << "an unconfirmed copy has no owner";
}
