// The profile session on a real database in a temporary folder: loading a
// profile, booking matches into the Art Pass, the play images, and the server
// answers (balance, dust awards, the cloud copy and whose copy it is). No lobby
// server runs here: requests go to a closed loopback port and fail silently.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/program_values.h"
#include "app/profile_session.h"
#include "combat/fighter_scripts.h"
#include "online/lobby_test_support.h"
#include "platform/surface.h"
#include "render/scaling.h"
#include "storage/failing_reads.h"
#include "storage/sprite_codec.h"
#include "storage/sql_statement.h"
#include "storage/store_test_access.h"

using namespace lobby_test;
using nlohmann::json;

namespace {

class SessionTest : public testing::Test {
protected:
    void SetUp() override {
        st.shared->actions.drain();
        data_.emplace("INKCLASH_DATA_DIR", dir_.file("data"));
        mirrors_.emplace("XDG_DATA_HOME", dir_.file("share"));
        url_.emplace("INKCLASH_LOBBY_URL", "http://127.0.0.1:" + std::to_string(unused_port()) + "/lobby");
        st.db = std::make_unique<ProfileDB>();
        ASSERT_TRUE(st.db->is_open());
    }
    void TearDown() override {
        st.shared->actions.drain();
        st.db.reset();
    }

    ProfileDB& db() { return *st.db; }
    int new_profile(const std::string& name) {
        auto id = db().create_profile(name);
        EXPECT_TRUE(id.has_value());
        return id.value_or(-1);
    }
    // Writes the owner record as save_progress and the server's confirmation would.
    void record_owner(const std::string& id, const std::string& state = "stored 00000000000000aa") {
        ASSERT_TRUE(db().edit_global_settings("record the owner", [&](GlobalSettingsEdit& settings) {
            settings.put(CLOUD_PROFILE_ID_KEY, id);
            settings.put(CLOUD_PROFILE_STATE_KEY, state);
        }));
    }
    void store_scripts(int pid, const std::string& text) {
        SqlStatement q(StoreTestAccess::con(db()), "INSERT OR REPLACE INTO settings (profile_id, key, value) VALUES (?, 'active_scripts', ?)");
        q.bind(1, pid).bind(2, text).run();
    }
    std::optional<std::string> stored_scripts_text(int pid) {
        SqlStatement q(StoreTestAccess::con(db()), "SELECT value FROM settings WHERE profile_id = ? AND key = 'active_scripts'");
        q.bind(1, pid);
        if (!q.step()) return std::nullopt;
        return q.optional_text_at(0);
    }

    // Members are destroyed in reverse order: st goes first, then the environment variables, and
    // the folder last. Keep dir_ on top, since the others point into it.
    TempDir dir_;
    std::optional<EnvVar> data_, mirrors_, url_;
    AppState st;
};

// Returns -1 when the query yields no row, which no count(*) can return, so a failed query is not
// mistaken for an empty table.
long long query_count(sqlite3* con, const char* sql) {
    SqlStatement q(con, sql);
    return q.step() ? q.int_at(0) : -1;
}

std::string b64_of(const SurfacePtr& s) { return surface_to_b64(s.get()).value_or(""); }

// A copy as the lobby server answers it, for a profile at level 12.
json full_cloud_copy() {
    // Three entries are wrong on purpose: music_box is equipped but not owned, proj does not
    // decode, and hat is no art slot. In nlohmann::json a braced list of pairs that each start
    // with a string becomes an object, so active_scripts and art_data are objects, while
    // owned_items is an array.
    return json{{"ok", true},
                {"name", "Cloudy"},
                {"level", 12},
                {"xp", 70},
                {"kills", 300},
                {"games", 40},
                {"best_kills", 25},
                {"dust", 42.5},
                {"owned_items", {"cursor_hat"}},
                {"equipped_items", {"cursor_hat", "music_box"}},
                {"active_scripts", {{"ALWAYS", "HEAL WAVE"}}},
                {"art_data",
                 {{"char", b64_of(make_filled_surface(50, 50, Color(10, 200, 30)))},
                  {"proj", "this is not an image"},
                  {"super", b64_of(make_filled_surface(40, 40, Color(200, 10, 30)))},
                  {"hat", b64_of(make_filled_surface(8, 8, Color(1, 2, 3)))}}}};
}

}  // namespace

// ---- load_profile ----

TEST_F(SessionTest, LoadProfileFillsTheSessionFromTheDatabase) {
    int other = new_profile("Other");
    int pid = new_profile("Ava");
    ASSERT_TRUE(db().save_progress(pid, 12, 40, 100, 7, 20, 2));
    ASSERT_TRUE(db().set_dust(pid, 5.5, std::vector<std::string>{"cursor_hat"},
                              std::vector<std::string>{"cursor_hat"}));
    store_scripts(pid, R"({"ON SHOOT": "TRIPLE SHOT", "ALWAYS": "ORBIT SHIELD"})");
    ASSERT_TRUE(db().save_progress(other, 3, 1, 2, 3, 4, 1));

    load_profile(st, pid);

    EXPECT_EQ(st.pid, pid);
    EXPECT_EQ(st.profile_name, "Ava");
    EXPECT_EQ(st.ap_level, 12);
    EXPECT_EQ(st.ap_xp, 40);
    EXPECT_EQ(st.total_kills, 100);
    EXPECT_EQ(st.total_games, 7);
    EXPECT_EQ(st.best_kills, 20);
    EXPECT_EQ(st.ai_preset_tries, 2);
    EXPECT_EQ(st.eraser_dust, 5.5);
    EXPECT_EQ(st.owned_items, std::vector<std::string>{"cursor_hat"});
    EXPECT_EQ(st.equipped_items, std::vector<std::string>{"cursor_hat"});
    EXPECT_EQ(st.active_scripts, (ActiveScripts{{"ON SHOOT", "TRIPLE SHOT"}, {"ALWAYS", "ORBIT SHIELD"}}));
    ASSERT_TRUE(st.game_serial);
    EXPECT_EQ(*st.game_serial, db().get_game_serial());
    // The profile's starter art, at play size.
    ASSERT_TRUE(st.pictures.character);
    ASSERT_TRUE(st.pictures.projectile);
    EXPECT_EQ(st.pictures.character->w, 44);
    EXPECT_EQ(st.pictures.projectile->w, 22);
    // No server answers: the local values stay.
    st.shared->actions.drain();
    EXPECT_EQ(st.eraser_dust, 5.5);
}

TEST_F(SessionTest, AnUnknownProfileIdReadsAsUnknownWithDefaults) {
    st.ai_preset_tries = 0;
    st.active_scripts.reset();
    load_profile(st, 4242);
    EXPECT_EQ(st.pid, 4242);
    EXPECT_EQ(st.profile_name, "Unknown");
    EXPECT_EQ(st.ap_level, 1);
    EXPECT_EQ(st.ap_xp, 0);
    EXPECT_EQ(st.total_kills, 0);
    EXPECT_EQ(st.total_games, 0);
    EXPECT_EQ(st.best_kills, 0);
    EXPECT_EQ(st.ai_preset_tries, 3);
    EXPECT_EQ(st.active_scripts, default_scripts());
    EXPECT_EQ(st.eraser_dust, 0.0);
    EXPECT_TRUE(st.owned_items.empty());
}

TEST_F(SessionTest, StoredScriptsAreUsedAsTheyAreOrReplacedByTheDefaults) {
    int pid = new_profile("Scripter");
    struct Case {
        std::optional<std::string> stored;
        ActiveScripts expected;
    };
    const Case cases[] = {
        {std::nullopt, default_scripts()},
        {"not json at all", default_scripts()},
        {"{\"ALWAYS\": ", default_scripts()},
        {"[\"ON SHOOT\", \"NONE\"]", default_scripts()},
        {"\"HEAL WAVE\"", default_scripts()},
        {R"({"ALWAYS": "HEAL WAVE"})", ActiveScripts{{"ALWAYS", "HEAL WAVE"}}},
        {"{}", ActiveScripts{}},
    };
    for (const Case& c : cases) {
        SqlStatement(StoreTestAccess::con(db()), "DELETE FROM settings WHERE key = 'active_scripts'").run();
        if (c.stored) store_scripts(pid, *c.stored);
        load_profile(st, pid);
        EXPECT_EQ(st.active_scripts, c.expected) << (c.stored ? *c.stored : "(no row)");
    }
}

TEST_F(SessionTest, DamagedProgressRowsAreKeptWithinTheArtPassRules) {
    int pid = new_profile("Broken");
    struct Case {
        int level, xp, kills;
        int want_level, want_xp, want_kills;
    };
    const Case cases[] = {
        {0, 10, 5, 1, 10, 5},
        {-7, -20, -3, 1, 0, 0},
        {99, 5, 1, 30, 5, 1},
        {INT_MIN, INT_MIN, INT_MIN, 1, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(db().save_progress(pid, c.level, c.xp, c.kills, 1, 1, -2));
        load_profile(st, pid);
        EXPECT_EQ(st.ap_level, c.want_level) << c.level;
        EXPECT_EQ(st.ap_xp, c.want_xp) << c.xp;
        EXPECT_EQ(st.total_kills, c.want_kills) << c.kills;
        EXPECT_EQ(st.ai_preset_tries, 0);
    }
}

TEST_F(SessionTest, AProfileWhoseRowsCannotBeReadIsNotLoadedAndNothingIsWritten) {
    int other = new_profile("Other");
    int pid = new_profile("Ava");
    ASSERT_TRUE(db().save_progress(pid, 12, 40, 100, 7, 20, 2));
    ASSERT_TRUE(db().set_dust(pid, 5.5, std::vector<std::string>{"cursor_hat"}, std::vector<std::string>{"cursor_hat"}));
    store_scripts(pid, R"({"ON SHOOT": "TRIPLE SHOT"})");
    // Slots a successful load would write to: starter art for the missing
    // character, and the pruned equipped list.
    SqlStatement(StoreTestAccess::con(db()), "DELETE FROM drawn_art WHERE art_type = 'char'").run();
    SqlStatement(StoreTestAccess::con(db()), "UPDATE dust_cache SET equipped_items = '[\"cursor_hat\", \"gone\"]'").run();

    for (const char* table : {"profiles", "progress", "drawn_art", "settings", "dust_cache"}) {
        SCOPED_TRACE(table);
        ASSERT_TRUE(load_profile(st, other).loaded);
        ASSERT_TRUE(db().save_art(other, "char", make_filled_surface(10, 10, Color(1, 2, 3)).get()));
        const SDL_Surface* other_char = st.pictures.character.get();
        const int changes = sqlite3_total_changes(StoreTestAccess::con(db()));
        testing::internal::CaptureStdout();
        ProfileLoad result;
        {
            FailingReads fail(StoreTestAccess::con(db()), {table});
            result = load_profile(st, pid);
        }
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(result.loaded);
        EXPECT_EQ(result.message, "Could not read this profile — try again");
        EXPECT_NE(out.find("[Inkclash] Could not read "), std::string::npos) << out;
        EXPECT_EQ(sqlite3_total_changes(StoreTestAccess::con(db())), changes) << "nothing is written after a failed read";
        // The session is the one that was loaded before.
        EXPECT_EQ(st.pid, other);
        EXPECT_EQ(st.profile_name, "Other");
        EXPECT_EQ(st.ap_level, 1);
        EXPECT_EQ(st.total_kills, 0);
        EXPECT_EQ(st.eraser_dust, 0.0);
        EXPECT_EQ(st.active_scripts, default_scripts());
        EXPECT_EQ(st.pictures.character.get(), other_char);
        st.shared->actions.drain();
    }
    // Readable again: the profile loads with everything it had.
    ProfileLoad ok = load_profile(st, pid);
    EXPECT_TRUE(ok.loaded);
    EXPECT_EQ(ok.message, "");
    EXPECT_EQ(st.pid, pid);
    EXPECT_EQ(st.ap_level, 12);
    EXPECT_EQ(st.total_kills, 100);
    EXPECT_EQ(st.eraser_dust, 5.5);
    EXPECT_EQ(st.equipped_items, std::vector<std::string>{"cursor_hat"});
    EXPECT_EQ(st.active_scripts, (ActiveScripts{{"ON SHOOT", "TRIPLE SHOT"}}));
    EXPECT_EQ(query_count(StoreTestAccess::con(db()), "SELECT count(*) FROM drawn_art WHERE art_type = 'char'"), 2);
}

TEST_F(SessionTest, AMatchAfterAFailedLoadWritesNothing) {
    int pid = new_profile("Ava");
    ASSERT_TRUE(db().save_progress(pid, 12, 40, 100, 7, 20, 2));
    const std::string mirror = dir_.file("share/Inkclash/inkclash.db");
    auto mirror_bytes = [&] {
        std::ifstream in(mirror, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    db().wait_for_backups();
    const std::string mirror_before = mirror_bytes();
    ASSERT_FALSE(mirror_before.empty());
    const int changes = sqlite3_total_changes(StoreTestAccess::con(db()));
    {
        testing::internal::CaptureStdout();
        FailingReads fail(StoreTestAccess::con(db()), {"progress"});
        EXPECT_FALSE(load_profile(st, pid).loaded);
        award_xp(st, 3);  // the match that ends next
        testing::internal::GetCapturedStdout();
    }
    EXPECT_FALSE(st.pid.has_value());
    EXPECT_EQ(sqlite3_total_changes(StoreTestAccess::con(db())), changes);
    EXPECT_EQ(db().get_progress(pid), (ProgressRecord{12, 40, 100, 7, 20, 2}));
    db().wait_for_backups();
    EXPECT_EQ(mirror_bytes(), mirror_before);
}

TEST_F(SessionTest, DrawingsThatDoNotDecodePlayAsStarterArtAndStayStored) {
    int pid = new_profile("Smudged");
    ASSERT_TRUE(db().save_progress(pid, 10, 0, 0, 0, 0));
    ASSERT_TRUE(db().save_art(pid, "super", make_filled_surface(40, 40, Color(0, 0, 200)).get()));
    SqlStatement(StoreTestAccess::con(db()), "UPDATE drawn_art SET art_data = 'smudged ' || art_type").run();

    ASSERT_TRUE(load_profile(st, pid).loaded);
    struct Shown {
        const char* slot;
        const SurfacePtr& image;
        int side;
    };
    for (const Shown& s : {Shown{"char", st.pictures.character, 44}, Shown{"proj", st.pictures.projectile, 22}}) {
        SCOPED_TRACE(s.slot);
        ASSERT_TRUE(s.image);
        SurfacePtr starter = make_starter_art(s.slot);
        SurfacePtr want = fast_scale(starter.get(), s.side, s.side);
        ASSERT_EQ(s.image->w, s.side);
        int same = 0;
        for (int y = 0; y < s.side; ++y) {
            for (int x = 0; x < s.side; ++x) same += get_pixel(s.image.get(), x, y) == get_pixel(want.get(), x, y);
        }
        EXPECT_EQ(same, s.side * s.side) << "the starter art is shown";
    }
    EXPECT_FALSE(st.pictures.super) << "other slots have no starter art";
    for (const char* slot : {"char", "proj", "super"}) {
        SqlStatement q(StoreTestAccess::con(db()), "SELECT art_data FROM drawn_art WHERE profile_id = ? AND art_type = ?");
        q.bind(1, pid).bind(2, slot);
        ASSERT_TRUE(q.step()) << slot;
        EXPECT_EQ(q.text_at(0), std::string("smudged ") + slot) << "the stored text stays until the studio saves";
    }
    // The studio saves the slot: its new drawing plays.
    ASSERT_TRUE(db().save_art(pid, "char", make_filled_surface(60, 60, Color(200, 0, 0)).get()));
    ASSERT_TRUE(load_profile(st, pid).loaded);
    EXPECT_EQ(get_pixel(st.pictures.character.get(), 22, 22), Color(200, 0, 0));
}

// ---- Play images ----

TEST_F(SessionTest, PlayImagesHaveTheirSizesAndFollowTheArtPassLevel) {
    int pid = new_profile("Painter");
    const char* slots[] = {"char", "proj", "super", "hyper", "accessory", "pet"};
    const Color colors[] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}, {0, 200, 200}, {200, 0, 200}};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(db().save_art(pid, slots[i], make_filled_surface(80, 80, colors[i]).get()));
    }
    SurfacePtr* images[] = {&st.pictures.character, &st.pictures.projectile, &st.pictures.super, &st.pictures.hyper, &st.pictures.accessory, &st.pictures.pet};
    const int sides[] = {44, 22, 26, 30, 44, 28};
    struct Case {
        int level;
        bool present[6];
    };
    const Case cases[] = {
        {1, {true, true, false, false, false, false}},   {9, {true, true, false, false, false, false}},
        {10, {true, true, true, false, false, false}},   {19, {true, true, true, false, false, false}},
        {20, {true, true, true, true, false, false}},    {29, {true, true, true, true, false, false}},
        {30, {true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(db().save_progress(pid, c.level, 0, 0, 0, 0));
        load_profile(st, pid);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(std::string(slots[i]) + " at level " + std::to_string(c.level));
            ASSERT_EQ(static_cast<bool>(*images[i]), c.present[i]);
            if (!c.present[i]) continue;
            EXPECT_EQ((*images[i])->w, sides[i]);
            EXPECT_EQ((*images[i])->h, sides[i]);
            // The image is that slot's drawing, scaled.
            EXPECT_EQ(get_pixel(images[i]->get(), sides[i] / 2, sides[i] / 2), colors[i]);
        }
    }
}

TEST_F(SessionTest, ASlotWithoutADrawingHasNoPlayImage) {
    int pid = new_profile("Sparse");
    ASSERT_TRUE(db().save_progress(pid, 30, 0, 0, 0, 0));
    ASSERT_TRUE(db().save_art(pid, "pet", make_filled_surface(10, 10, Color(1, 2, 3)).get()));
    st.pictures.super = make_surface(5, 5);  // left over from an earlier profile
    load_profile(st, pid);
    EXPECT_TRUE(st.pictures.pet);
    EXPECT_FALSE(st.pictures.super);
    EXPECT_FALSE(st.pictures.hyper);
    EXPECT_FALSE(st.pictures.accessory);
}

// ---- award_xp ----

TEST_F(SessionTest, AwardXpBooksTheMatchIntoTotalsAndTheArtPass) {
    // One kill is worth 15 XP, as 6 kills at level 3 give 90. Level 1 costs 60, so 4 kills reach
    // level 2 with 0 left. In the third case 20 kills give 300: 60 goes to level 1, the next two
    // levels take 168 together, and 72 remain at level 4.
    struct Case {
        const char* what;
        int level, xp, kills;
        int want_level, want_xp;
    };
    // At level 29 the 31000 XP plus 150 for 10 kills make 31150. The level costs 31019, so 131
    // stay. At level 30 the XP is frozen, while kills and games still count.
    const Case cases[] = {
        {"no kills still counts a game", 1, 10, 0, 1, 10},
        {"four kills at level 1 make exactly level 2", 1, 0, 4, 2, 0},
        {"several levels in one match, leftover kept", 1, 0, 20, 4, 72},
        {"just short of the next level", 3, 0, 6, 3, 90},
        {"level 30 reached, leftover XP stays", 29, 31000, 10, 30, 131},
        {"at level 30 no XP is added", 30, 100, 7, 30, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh profile for each case, so no case builds on the totals of the one before.
        int pid = new_profile(c.what);
        ASSERT_TRUE(db().save_progress(pid, c.level, c.xp, 50, 9, 6, 2));
        load_profile(st, pid);
        award_xp(st, c.kills);
        EXPECT_EQ(st.ap_level, c.want_level);
        EXPECT_EQ(st.ap_xp, c.want_xp);
        EXPECT_EQ(st.total_kills, 50 + c.kills);
        EXPECT_EQ(st.total_games, 10);
        // The stored best is 6: a match with 4 kills leaves it alone and one with 20 replaces it.
        EXPECT_EQ(st.best_kills, std::max(6, c.kills));
        // Saved at once, tries included.
        EXPECT_EQ(db().get_progress(pid), (ProgressRecord{c.want_level, c.want_xp, 50 + c.kills, 10,
                                                           std::max(6, c.kills), 2}));
    }
}

TEST_F(SessionTest, AwardXpNeverWrapsAroundOnHugeValues) {
    int pid = new_profile("Huge");
    // XP, kills and games all sit at or just below INT_MAX, so a plain int addition would
    // overflow, which is undefined in C++. The totals stop at INT_MAX instead, and the XP pays for
    // levels up to 30.
    ASSERT_TRUE(db().save_progress(pid, 1, INT_MAX - 5, INT_MAX - 1, INT_MAX, 3));
    load_profile(st, pid);
    award_xp(st, 1000);
    EXPECT_EQ(st.ap_level, 30);
    EXPECT_GE(st.ap_xp, 0);
    EXPECT_EQ(st.total_kills, INT_MAX);
    EXPECT_EQ(st.total_games, INT_MAX);
    EXPECT_EQ(st.best_kills, 1000);
    // A negative count is treated as no kills. It lowers neither the total nor the best.
    award_xp(st, -5);  // never takes kills away
    EXPECT_EQ(st.total_kills, INT_MAX);
    EXPECT_EQ(st.best_kills, 1000);
}

TEST_F(SessionTest, NothingIsSavedWhileNoProfileIsLoaded) {
    award_xp(st, 3);
    EXPECT_EQ(st.total_games, 1);
    EXPECT_EQ(query_count(StoreTestAccess::con(db()), "SELECT count(*) FROM progress"), 0);
    EXPECT_EQ(query_count(StoreTestAccess::con(db()), "SELECT count(*) FROM settings WHERE profile_id = 0 AND key LIKE 'cloud%'"), 0);
}

TEST_F(SessionTest, SaveProgressStoresTheTriesAndNotesWhoseCopyIsSent) {
    int pid = new_profile("Saver");
    load_profile(st, pid);
    st.ai_preset_tries = 1;
    save_progress(st);
    EXPECT_EQ(db().get_progress(pid).value().ai_preset_tries, 1);
    // Noted before the copy leaves; not the owner until the server confirms it.
    EXPECT_EQ(db().read_global_setting(CLOUD_PROFILE_ID_KEY, "the owner").row, std::to_string(pid));
    EXPECT_EQ(cloud_copy_owner(db()), std::nullopt);
}

// ---- Balance callbacks ----

TEST_F(SessionTest, TheDustAwardCallbackStoresTheBalanceAndKeepsTheItems) {
    int pid = new_profile("Earner");
    ASSERT_TRUE(db().set_dust(pid, 1.0, std::vector<std::string>{"cursor_hat", "music_box"},
                              std::vector<std::string>{"music_box"}));
    load_profile(st, pid);
    // The argument is the new balance and not an amount to add: 1.0 becomes 13.5, not 14.5. The
    // callback is called directly, as if an answer had arrived.
    dust_award_callback(st)(13.5);
    EXPECT_EQ(st.eraser_dust, 13.5);
    DustState stored = db().get_dust(pid).value();
    EXPECT_EQ(stored.dust, 13.5);
    EXPECT_EQ(stored.owned_items, (std::vector<std::string>{"cursor_hat", "music_box"}));
    EXPECT_EQ(stored.equipped_items, std::vector<std::string>{"music_box"});
}

// The server sends the balance and the owned list but no equipped list. The callback therefore
// filters the local one: music_box is no longer owned and drops out of the session and the stored
// row alike.
TEST_F(SessionTest, TheLoadDustCallbackDropsEquippedItemsNoLongerOwned) {
    int pid = new_profile("Shopper");
    ASSERT_TRUE(db().set_dust(pid, 30.0, std::vector<std::string>{"music_box", "cursor_hat"},
                              std::vector<std::string>{"music_box", "cursor_hat"}));
    load_profile(st, pid);
    load_dust_callback(st)(8.25, {"cursor_hat"});
    EXPECT_EQ(st.eraser_dust, 8.25);
    EXPECT_EQ(st.owned_items, std::vector<std::string>{"cursor_hat"});
    EXPECT_EQ(st.equipped_items, std::vector<std::string>{"cursor_hat"});
    DustState stored = db().get_dust(pid).value();
    EXPECT_EQ(stored.dust, 8.25);
    EXPECT_EQ(stored.owned_items, std::vector<std::string>{"cursor_hat"});
    EXPECT_EQ(stored.equipped_items, std::vector<std::string>{"cursor_hat"});
}

TEST_F(SessionTest, CallbacksForAStateThatIsGoneDoNothing) {
    int pid = new_profile("Gone");
    load_profile(st, pid);
    // With an owner on record the cloud callback has no other reason to refuse the copy, so its
    // silence below comes from the lifetime alone.
    record_owner(std::to_string(pid));
    auto award = dust_award_callback(st);
    auto dust = load_dust_callback(st);
    auto cloud = cloud_callback(st);
    // What counts is which object the pointer holds, not the value true. The callbacks above were
    // made under the old one, and replacing it ends their right to touch st, although st is still
    // at the same address.
    st.lifetime = std::make_shared<const bool>(true);  // as a fresh start does
    award(99.0);
    dust(99.0, {"cursor_hat"});
    cloud(full_cloud_copy());
    EXPECT_EQ(st.eraser_dust, 0.0);
    EXPECT_TRUE(st.owned_items.empty());
    EXPECT_EQ(st.profile_name, "Gone");
    EXPECT_EQ(db().get_dust(pid).value().dust, 0.0);
}

// ---- The cloud copy ----

TEST_F(SessionTest, TheCloudCopyIsAppliedToTheProfileThatSyncedIt) {
    int pid = new_profile("Local");
    ASSERT_TRUE(db().save_progress(pid, 3, 5, 20, 4, 9, 2));
    ASSERT_TRUE(db().save_art(pid, "proj", make_filled_surface(30, 30, Color(9, 9, 9)).get()));
    store_scripts(pid, R"({"ON SHOOT": "TRIPLE SHOT"})");
    load_profile(st, pid);
    SurfacePtr char_before = copy_surface(st.pictures.character.get());
    record_owner(std::to_string(pid));

    cloud_callback(st)(full_cloud_copy());

    EXPECT_EQ(st.profile_name, "Cloudy");
    EXPECT_EQ(st.ap_level, 12);
    EXPECT_EQ(st.ap_xp, 70);
    EXPECT_EQ(st.total_kills, 300);
    EXPECT_EQ(st.total_games, 40);
    EXPECT_EQ(st.best_kills, 25);
    EXPECT_EQ(st.eraser_dust, 42.5);
    EXPECT_EQ(st.owned_items, std::vector<std::string>{"cursor_hat"});
    EXPECT_EQ(st.equipped_items, std::vector<std::string>{"cursor_hat"}) << "only owned items stay equipped";
    EXPECT_EQ(st.active_scripts, (ActiveScripts{{"ALWAYS", "HEAL WAVE"}}));
    // Stored: progress (with the local tries), balance and the drawings that decode.
    EXPECT_EQ(db().get_progress(pid), (ProgressRecord{12, 70, 300, 40, 25, 2}));
    DustState dust = db().get_dust(pid).value();
    EXPECT_EQ(dust.dust, 42.5);
    EXPECT_EQ(dust.owned_items, std::vector<std::string>{"cursor_hat"});
    SurfacePtr char_art = db().load_art(pid, "char");
    ASSERT_TRUE(char_art);
    EXPECT_EQ(char_art->w, 50);
    EXPECT_EQ(get_pixel(char_art.get(), 25, 25), Color(10, 200, 30));
    SurfacePtr super_art = db().load_art(pid, "super");
    ASSERT_TRUE(super_art);
    EXPECT_EQ(get_pixel(super_art.get(), 5, 5), Color(200, 10, 30));
    SurfacePtr proj_art = db().load_art(pid, "proj");
    ASSERT_TRUE(proj_art) << "the broken entry leaves the stored drawing";
    EXPECT_EQ(get_pixel(proj_art.get(), 5, 5), Color(9, 9, 9));
    EXPECT_FALSE(db().load_art(pid, "hat")) << "only the six art slots are stored";
    // Neither the stored name nor the stored scripts change, nor the play images.
    EXPECT_EQ(db().get_profile(pid)->name, "Local");
    EXPECT_EQ(stored_scripts_text(pid), R"({"ON SHOOT": "TRIPLE SHOT"})");
    ASSERT_TRUE(st.pictures.character);
    EXPECT_EQ(get_pixel(st.pictures.character.get(), 22, 22), get_pixel(char_before.get(), 22, 22));
    EXPECT_FALSE(st.pictures.super);
}

TEST_F(SessionTest, TheCloudCopyNeverReachesAnotherProfile) {
    int owner = new_profile("Owner");
    int pid = new_profile("Bystander");
    ASSERT_TRUE(db().save_progress(pid, 4, 11, 33, 5, 8, 3));
    ASSERT_TRUE(db().set_dust(pid, 2.0));
    json not_ok = full_cloud_copy();
    not_ok["ok"] = false;
    json no_ok = full_cloud_copy();
    no_ok.erase("ok");
    struct Case {
        const char* what;
        std::optional<std::string> id;
        std::string state;
        json answer;
    };
    const Case cases[] = {
        {"another profile synced it", std::to_string(owner), "stored 0123456789abcdef", full_cloud_copy()},
        {"no owner recorded (older database)", std::nullopt, "", full_cloud_copy()},
        {"this profile's sync was never confirmed", std::to_string(pid), "sending 0123456789abcdef",
         full_cloud_copy()},
        {"confirmation state missing", std::to_string(pid), "", full_cloud_copy()},
        {"damaged owner id", std::to_string(pid) + "x", "stored 1", full_cloud_copy()},
        {"owner id too large", "99999999999999", "stored 1", full_cloud_copy()},
        {"answer not ok", std::to_string(pid), "stored 1", not_ok},
        {"answer without ok", std::to_string(pid), "stored 1", no_ok},
        {"answer not an object", std::to_string(pid), "stored 1", json::array({1, 2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SqlStatement(StoreTestAccess::con(db()), "DELETE FROM settings WHERE profile_id = 0 AND key LIKE 'cloud%'").run();
        if (c.id) record_owner(*c.id, c.state);
        if (c.id && c.state.empty()) {
            SqlStatement q(StoreTestAccess::con(db()), "DELETE FROM settings WHERE profile_id = 0 AND key = ?");
            q.bind(1, CLOUD_PROFILE_STATE_KEY).run();
        }
        load_profile(st, pid);
        cloud_callback(st)(c.answer);
        EXPECT_EQ(st.profile_name, "Bystander");
        EXPECT_EQ(st.ap_level, 4);
        EXPECT_EQ(st.ap_xp, 11);
        EXPECT_EQ(st.total_kills, 33);
        EXPECT_EQ(st.eraser_dust, 2.0);
        EXPECT_EQ(db().get_progress(pid), (ProgressRecord{4, 11, 33, 5, 8, 3}));
        EXPECT_EQ(db().get_dust(pid).value().dust, 2.0);
        SurfacePtr char_art = db().load_art(pid, "char");
        ASSERT_TRUE(char_art);
        EXPECT_EQ(char_art->w, 120) << "the starter drawing stays";
        EXPECT_FALSE(db().load_art(pid, "super"));
    }
}

// Each member of the answer is judged by itself: a missing one or one of the wrong type keeps the
// local value, and a number out of range is moved to the nearest allowed one. One bad member does
// not discard the rest.
TEST_F(SessionTest, ACloudCopyKeepsTheLocalValuesOfMembersItLacksOrGetsWrong) {
    int pid = new_profile("Partial");
    struct Case {
        const char* what;
        json answer;
        int level, xp, kills, games;
    };
    // The starting row is level 5, 50 XP, 20 kills and 6 games. With 12.9 for XP the result is 12,
    // and level 99 becomes 30. 1e300 and 18446744073709551615 are beyond int, so they must be
    // limited before the conversion, giving level 30 and INT_MAX kills.
    const Case cases[] = {
        {"level without xp keeps the local XP", {{"ok", true}, {"level", 8}}, 8, 50, 20, 6},
        {"nothing but ok", {{"ok", true}}, 5, 50, 20, 6},
        {"level 0 becomes 1", {{"ok", true}, {"level", 0}}, 1, 50, 20, 6},
        {"level 99 becomes 30", {{"ok", true}, {"level", 99}}, 30, 50, 20, 6},
        {"negative counts become 0", {{"ok", true}, {"xp", -4}, {"kills", -1}, {"games", -9}}, 5, 0, 0, 0},
        {"fractions are cut toward zero", {{"ok", true}, {"level", 7.0}, {"xp", 12.9}}, 7, 12, 20, 6},
        {"wrong types keep the local values",
         {{"ok", true}, {"level", "9"}, {"xp", nullptr}, {"kills", json::array()}, {"name", 5},
          {"dust", "lots"}, {"owned_items", "x"}, {"active_scripts", 3}, {"art_data", {1, 2}}},
         5, 50, 20, 6},
        {"huge numbers stay in range", {{"ok", true}, {"level", 1e300}, {"kills", 18446744073709551615ULL}}, 30, 50,
         INT_MAX, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole local state is written anew for each case, because the callback and the award
        // at the end of the loop both change it.
        ASSERT_TRUE(db().save_progress(pid, 5, 50, 20, 6, 7, 3));
        ASSERT_TRUE(db().set_dust(pid, 4.0, std::vector<std::string>{"music_box"}));
        store_scripts(pid, R"({"ALWAYS": "ORBIT SHIELD"})");
        load_profile(st, pid);
        record_owner(std::to_string(pid));
        cloud_callback(st)(c.answer);
        EXPECT_EQ(st.profile_name, "Partial");
        EXPECT_EQ(st.ap_level, c.level);
        EXPECT_EQ(st.ap_xp, c.xp);
        EXPECT_EQ(st.total_kills, c.kills);
        EXPECT_EQ(st.total_games, c.games);
        EXPECT_EQ(st.best_kills, 7);
        EXPECT_EQ(st.eraser_dust, 4.0);
        EXPECT_EQ(st.owned_items, std::vector<std::string>{"music_box"});
        EXPECT_EQ(st.active_scripts, (ActiveScripts{{"ALWAYS", "ORBIT SHIELD"}}));
        // The applied values are saved as well, together with the best kills and tries that no
        // answer here mentions.
        EXPECT_EQ(db().get_progress(pid), (ProgressRecord{c.level, c.xp, c.kills, c.games, 7, 3}));
        // The Art Pass maths still works on what was applied.
        award_xp(st, 1);
        EXPECT_GE(st.ap_level, 1);
        EXPECT_LE(st.ap_level, 30);
        EXPECT_GE(st.ap_xp, 0);
    }
}

// The owner id is the same throughout and only the state text changes. A callback remembers the
// state from when it was made, so a sync confirmed in between makes its answer outdated. Applying
// it would put older progress over newer.
TEST_F(SessionTest, ACopyFetchedBeforeASyncIsNotAppliedAfterIt) {
    int pid = new_profile("Racer");
    load_profile(st, pid);
    record_owner(std::to_string(pid), "stored 00000000000000aa");
    CloudCallback before_sync = cloud_callback(st);
    // A sync leaves and the server confirms it while the fetch is on its way.
    record_owner(std::to_string(pid), "stored 00000000000000bb");
    before_sync(full_cloud_copy());
    EXPECT_EQ(st.profile_name, "Racer");
    EXPECT_EQ(st.total_kills, 0);
    EXPECT_EQ(db().get_progress(pid).value().total_kills, 0);
    // A fetch started after that sync applies.
    cloud_callback(st)(full_cloud_copy());
    EXPECT_EQ(st.total_kills, 300);
}

namespace {

// A locker changed here after the last sync (a studio edit, a trade) keeps
// its drawings and scripts against the cloud's older copy; the progress in
// the copy still applies. The mark is in the database, so a restart in
// between changes nothing.
TEST_F(SessionTest, ALockerChangedSinceTheLastSyncWinsOverTheCloudCopy) {
    const Color mine(200, 0, 200);
    struct Case {
        const char* what;
        bool edit_after_sync;
        bool restart;
        bool cloud_art_applies;
    } cases[] = {
        {"unchanged since the sync", false, false, true},
        {"edited after the sync", true, false, false},
        {"edited after the sync, then a restart", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int pid = new_profile(std::string("P") + std::to_string(&c - cases));
        ASSERT_TRUE(db().save_locker(pid, {{0, make_filled_surface(40, 40, Color(1, 1, 1)).get()}},
                                     ActiveScripts{{"ON SHOOT", "GHOST SHOT"}}));
        load_profile(st, pid);
        save_progress(st);  // the copy that leaves carries this locker
        ASSERT_TRUE(db().edit_global_settings("confirm", [&](GlobalSettingsEdit& settings) {
            settings.put(CLOUD_PROFILE_STATE_KEY, "stored 0000000000000001");
        }));
        ASSERT_EQ(cloud_copy_owner(db()), pid);
        if (c.edit_after_sync) {
            ASSERT_TRUE(db().save_locker(pid, {{0, make_filled_surface(40, 40, mine).get()}},
                                         ActiveScripts{{"ON SHOOT", "TRIPLE SHOT"}}));
        }
        if (c.restart) {
            st.db.reset();
            st.db = std::make_unique<ProfileDB>();
            ASSERT_TRUE(st.db->is_open());
        }
        load_profile(st, pid);
        cloud_callback(st)(full_cloud_copy());

        EXPECT_EQ(st.total_kills, 300) << "the copy's progress applies either way";
        SurfacePtr art = db().load_art(pid, "char");
        ASSERT_TRUE(art);
        const Color at = get_pixel(art.get(), art->w / 2, art->h / 2);
        if (c.cloud_art_applies) {
            EXPECT_EQ(at, Color(10, 200, 30));
            EXPECT_EQ(st.active_scripts, (ActiveScripts{{"ALWAYS", "HEAL WAVE"}}));
        } else {
            EXPECT_EQ(at, mine);
            EXPECT_FALSE(db().load_art(pid, "super")) << "no drawing of the copy is stored";
            EXPECT_EQ(script_block(st.active_scripts.value_or(ActiveScripts{}), "ON SHOOT"), "TRIPLE SHOT");
        }
    }
}

// After a trade the server gets a fresh copy with the traded drawings, and
// the older copy the reload asked for is no longer applied.
TEST_F(SessionTest, ACloudCopyAloneIsSentWithoutAScoreOrAProgressSave) {
    const int pid = new_profile("Trader");
    load_profile(st, pid);
    CloudCallback asked_before = cloud_callback(st);
    const long long games = db().get_progress(pid).value().total_games;
    st.total_games = 99;  // in memory only: the sync alone must not store progress
    sync_cloud_copy(st);
    EXPECT_EQ(db().read_global_setting(CLOUD_PROFILE_ID_KEY, "the owner").row, std::to_string(pid));
    EXPECT_EQ(db().read_global_setting(CLOUD_PROFILE_STATE_KEY, "the state").row.value_or("").rfind("sending ", 0), 0u);
    EXPECT_EQ(db().get_progress(pid).value().total_games, games);
    st.total_games = static_cast<int>(games);
    asked_before(full_cloud_copy());
    EXPECT_EQ(st.total_kills, 0) << "the answer predates the fresh copy";
}

}  // namespace
