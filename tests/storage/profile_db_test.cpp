/*
 * Runs the profile store against a real SQLite database in a temporary directory and checks each
 * result through the store's own calls, through raw SQL, or both. A test creates profiles first,
 * because the fixture begins with an empty store whose first profile gets id 1, a number that
 * several SQL strings spell out. States the store would not write itself, such as malformed or
 * missing rows, are planted by SQL on its own connection. Reads that fail are simulated per table,
 * so that a failure can be told from a missing row. Messages the store prints are captured and
 * matched by text.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/surface.h"
#include "storage/profile_db.h"
#include "studio/builtin_presets.h"
#include "storage/sprite_codec.h"
#include "storage/sql_statement.h"
#include "failing_reads.h"
#include "store_test_access.h"
#include "storage_fixture.h"

namespace {

class ProfileDBTest : public ::testing::Test {
protected:
    TempDir dir;
    DbLocations where = test_locations(dir, false);
    // Has to stay below dir and where: members are built in order of declaration and destroyed in
    // reverse, so the store gets its paths after they exist and is closed before the directory
    // object goes.
    ProfileDB db{where, populate_builtin_presets};

    // Works from the file path and not from the store's connection, so a match shows that the
    // value reached the database and not just the store's memory.
    std::string q(const std::string& sql) { return query_file(where.DB_PATH, sql); }
    // Runs on the store's own connection. That matters for settings SQLite keeps per connection,
    // such as the page limit in the full-disk test.
    void exec(const std::string& sql) { sql_exec(StoreTestAccess::con(db), sql.c_str()); }
};

// IC-XXXX-XXXX-XXXX with X from A-Z and 0-9.
bool is_serial_form(const std::string& s) {
    // The length is 3 + 4 + 1 + 4 + 1 + 4 = 17. It is tested first, so that reading positions 7
    // and 12, where the two inner dashes stand, stays within the string.
    if (s.size() != 17 || s.compare(0, 3, "IC-") != 0 || s[7] != '-' || s[12] != '-') return false;
    for (size_t i = 3; i < s.size(); ++i) {
        if (i == 7 || i == 12) continue;
        if (!((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= '0' && s[i] <= '9'))) return false;
    }
    return true;
}

}  // namespace

TEST_F(ProfileDBTest, GameSerialIsMadeOnceAndKept) {
    std::string s = db.get_game_serial().value();
    EXPECT_TRUE(is_serial_form(s)) << s;
    EXPECT_EQ(db.get_game_serial(), s);
    // The serial belongs to the installation and not to a player, so its row is stored under
    // profile id 0.
    EXPECT_EQ(q("SELECT value FROM settings WHERE profile_id = 0 AND key = 'game_serial'"), s);
    // Closing first means the second store has to find the serial in the file; it cannot share
    // anything held by the first.
    db.close();
    ProfileDB again(where);
    EXPECT_EQ(again.get_game_serial(), s);
}

TEST(GameSerial, UsesAllThirtySixCharacters) {
    std::set<char> seen;
    // 300 serials of 12 characters make 3600 draws, about 100 for each of the 36 characters if
    // they are equally likely. A character that is still missing then points to a wrong range and
    // not to bad luck.
    for (int i = 0; i < 300; ++i) {
        std::string s = make_game_serial();
        ASSERT_EQ(s.size(), 17u);
        ASSERT_TRUE(is_serial_form(s)) << s;
        for (char c : s.substr(3)) {
            if (c != '-') seen.insert(c);
        }
    }
    EXPECT_EQ(seen.size(), 36u);
}

TEST_F(ProfileDBTest, NewProfileHasDefaultProgressAndStarterArtAndIsListedFirst) {
    auto a = db.create_profile("Ann");
    auto b = db.create_profile("Bob", "230,60,80");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, 1);
    EXPECT_EQ(*b, 2);
    // The fields follow the argument order of save_progress: level first, kills third, games
    // fourth and the preset tries last.
    EXPECT_EQ(db.get_progress(*b), (ProgressRecord{1, 0, 0, 0, 0, 3}));
    // The SQL joins level 1 and tries 3 as text, giving "13". The row itself is checked because
    // get_progress returns these same values when there is no row at all.
    EXPECT_EQ(q("SELECT ap_level || ai_preset_tries FROM progress WHERE profile_id = 2"), "13");

    auto list = db.list_profiles();
    ASSERT_EQ(list.size(), 2u);
    // Bob was created after Ann, so the list puts the most recent profile at the top.
    EXPECT_EQ(list[0].name, "Bob");
    EXPECT_EQ(list[0].display_color, "230,60,80");
    // Ann was created without a colour and gets the default one.
    EXPECT_EQ(list[1].display_color, "60,120,255");
    EXPECT_EQ(list[0].ap_level, 1);
    EXPECT_EQ(list[0].total_kills, 0);

    // Starter art: a blue stick figure and an orange ball with a yellow core.
    SurfacePtr ch = db.load_art(*a, "char");
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->w, 120);
    // The head is centred on (60, 35). The point 17 pixels to its left lies on the ring, while the
    // centre is clear, so the head is an outline and not a filled disc.
    EXPECT_EQ(get_pixel(ch.get(), 60, 75), Color(60, 120, 255));   // body
    EXPECT_EQ(get_pixel(ch.get(), 43, 35), Color(60, 120, 255));   // head outline
    EXPECT_EQ(get_pixel(ch.get(), 60, 35).a, 0);                   // inside the head
    EXPECT_EQ(get_pixel(ch.get(), 5, 5).a, 0);
    SurfacePtr pr = db.load_art(*a, "proj");
    ASSERT_TRUE(pr);
    EXPECT_EQ(pr->w, 32);
    EXPECT_EQ(get_pixel(pr.get(), 16, 16), Color(255, 220, 0));
    // Nine pixels right of the centre the yellow core has ended and the orange ball shows; the
    // corner checked next is clear.
    EXPECT_EQ(get_pixel(pr.get(), 25, 16), Color(255, 100, 50));
    EXPECT_EQ(get_pixel(pr.get(), 1, 1).a, 0);
}

TEST_F(ProfileDBTest, ProfilesSortByLastPlayedAndMissingProgressReadsAsDefaults) {
    auto a = db.create_profile("Ann");
    auto b = db.create_profile("Ann");  // names may repeat
    ASSERT_TRUE(a && b);
    // Saving progress also stamps last_played, which lifts Ann above the second profile although
    // she was created earlier.
    ASSERT_TRUE(db.save_progress(*a, 4, 50, 77, 3, 30));
    auto list = db.list_profiles();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, *a);
    EXPECT_EQ(list[0].ap_level, 4);
    EXPECT_EQ(list[0].total_kills, 77);

    // Removes the progress row but keeps the profile. The list must still show the profile, with
    // default values, and not drop it for want of a matching row.
    exec("DELETE FROM progress WHERE profile_id = " + std::to_string(*b));
    list = db.list_profiles();
    EXPECT_EQ(list[1].ap_level, 1);
    EXPECT_EQ(list[1].total_kills, 0);
    EXPECT_EQ(db.get_progress(*b), (ProgressRecord{1, 0, 0, 0, 0, 3}));
    // An id that has no profile reads just like a profile without a progress row: defaults, not an
    // error.
    EXPECT_EQ(db.get_progress(999), (ProgressRecord{1, 0, 0, 0, 0, 3}));
}

TEST_F(ProfileDBTest, SaveProgressWritesTheWholeRowAndTouchesLastPlayed) {
    auto a = db.create_profile("Ann");
    ASSERT_TRUE(a);
    // Puts the stamp far in the past, so that the last check can pass only if a save has written a
    // current clock value in seconds.
    exec("UPDATE profiles SET last_played = 5.0");
    ASSERT_TRUE(db.save_progress(*a, 12, 340, 500, 40, 25, 1));
    EXPECT_EQ(db.get_progress(*a), (ProgressRecord{12, 340, 500, 40, 25, 1}));
    ASSERT_TRUE(db.save_progress(*a, 12, 341, 501, 41, 25));  // tries default to 3
    EXPECT_EQ(db.get_progress(*a).value().ai_preset_tries, 3);
    EXPECT_GT(db.list_profiles()[0].last_played, 1.0e9);
}

TEST_F(ProfileDBTest, GetAndUpdateProfile) {
    auto a = db.create_profile("Ann");
    ASSERT_TRUE(a);
    EXPECT_FALSE(db.get_profile(42).has_value());
    ASSERT_TRUE(db.update_profile(*a, std::string("Annie"), std::nullopt));
    // An empty name counts as no change, so "Annie" stays while the colour is updated by the same
    // call.
    ASSERT_TRUE(db.update_profile(*a, std::string(""), std::string("50,200,100")));
    // With nothing to change the call still reports success and leaves both columns alone.
    ASSERT_TRUE(db.update_profile(*a, std::nullopt, std::nullopt));
    auto p = db.get_profile(*a);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Annie");
    EXPECT_EQ(p->display_color, "50,200,100");
}

TEST_F(ProfileDBTest, ValuesWithQuotesAndSqlAreStoredAsTyped) {
    // The quote would end a string literal if the name were pasted into the SQL text. Reading it
    // back unchanged, with the profiles table still in sqlite_master, shows that it was handled as
    // a plain value.
    const std::string name = "Robert'); DROP TABLE profiles;--";
    auto a = db.create_profile(name, "1,2,3'");
    ASSERT_TRUE(a);
    ASSERT_TRUE(db.add_friend(*a, "O'Brien \"x\"", "192.168.1.1' OR '1'='1"));
    EXPECT_EQ(db.get_profile(*a)->name, name);
    auto friends = db.list_friends(*a);
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(friends[0].name, "O'Brien \"x\"");
    EXPECT_EQ(friends[0].address, "192.168.1.1' OR '1'='1");
    EXPECT_EQ(q("SELECT count(*) FROM sqlite_master WHERE name = 'profiles'"), "1");
}

TEST_F(ProfileDBTest, FriendsAreListedInTheOrderAdded) {
    auto a = db.create_profile("Ann");
    auto b = db.create_profile("Bob");
    ASSERT_TRUE(db.add_friend(*a, "X", "1.1.1.1"));
    // Bob's friend is added between Ann's two, so a list that forgot to filter by profile would
    // have three entries in this order.
    ASSERT_TRUE(db.add_friend(*b, "Other", "2.2.2.2"));
    ASSERT_TRUE(db.add_friend(*a, "Y", "k3x9ab"));
    auto f = db.list_friends(*a);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].name, "X");
    EXPECT_EQ(f[1].address, "k3x9ab");
    // Friends are deleted by their own row id, not by profile or name, which is why Bob's entry
    // survives.
    ASSERT_TRUE(db.delete_friend(f[0].id));
    EXPECT_EQ(db.list_friends(*a).size(), 1u);
    EXPECT_EQ(db.list_friends(*b).size(), 1u);
}

TEST_F(ProfileDBTest, SaveArtStoresReplacesAndDeletes) {
    auto a = db.create_profile("Ann");
    // An alpha of 128 makes sure that a half-transparent colour comes back unchanged, not just an
    // opaque one.
    SurfacePtr img = make_filled_surface(60, 60, Color(10, 20, 30, 128));
    ASSERT_TRUE(db.save_art(*a, "super", img.get()));
    SurfacePtr back = db.load_art(*a, "super");
    ASSERT_TRUE(back);
    EXPECT_EQ(get_pixel(back.get(), 30, 30), Color(10, 20, 30, 128));
    EXPECT_EQ(q("SELECT count(*) FROM drawn_art WHERE profile_id = 1 AND art_type = 'super'"), "1");

    // A null surface means "remove the drawing": the row is deleted and no empty value is left in
    // its place.
    ASSERT_TRUE(db.save_art(*a, "super", nullptr));
    EXPECT_FALSE(db.load_art(*a, "super"));
    EXPECT_EQ(q("SELECT count(*) FROM drawn_art WHERE art_type = 'super'"), "0");
    EXPECT_FALSE(db.load_art(*a, "pet"));
}

TEST_F(ProfileDBTest, StarterArtOnlyFillsSlotsWithoutARow) {
    auto a = db.create_profile("Ann");
    // Fully transparent and 140 wide, while the starter figure is 120 wide, so the width alone
    // tells which of the two drawings the slot holds.
    SurfacePtr blank = make_surface(140, 140);
    ASSERT_TRUE(db.save_art(*a, "char", blank.get()));
    exec("UPDATE drawn_art SET art_data = 'not an image' WHERE art_type = 'proj'");
    EXPECT_FALSE(db.load_art(*a, "proj"));  // shows as no picture...
    // read_art has three outcomes that load_art folds into one null picture: the read failed,
    // there is no row, or there is a row whose data gives no picture. The last is an engaged row
    // holding a null surface, as checked here.
    RowRead<SurfacePtr> proj = db.read_art(*a, "proj");
    EXPECT_FALSE(proj.failed);
    ASSERT_TRUE(proj.row.has_value()) << "...but its row is there";
    EXPECT_FALSE(*proj.row);

    // Slots are filled by whether a row exists, not by whether its data decodes. Otherwise this
    // call would overwrite the player's blank drawing and the undecodable data.
    db._ensure_starter_art(*a);
    SurfacePtr ch = db.load_art(*a, "char");
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->w, 140);  // the blank drawing stays
    EXPECT_EQ(get_pixel(ch.get(), 60, 75).a, 0);
    EXPECT_EQ(q("SELECT art_data FROM drawn_art WHERE art_type = 'proj'"), "not an image") << "stays stored";

    // A slot without a row gets its starter drawing.
    ASSERT_TRUE(db.save_art(*a, "proj", nullptr));
    db._ensure_starter_art(*a);
    SurfacePtr pr = db.load_art(*a, "proj");
    ASSERT_TRUE(pr);
    EXPECT_EQ(pr->w, 32);
    EXPECT_EQ(get_pixel(pr.get(), 16, 16), Color(255, 220, 0));
}

TEST_F(ProfileDBTest, AFailedReadIsNeverTakenForAMissingRowAndNothingIsWrittenAfterIt) {
    auto a = db.create_profile("Ann");
    ASSERT_TRUE(a);
    ASSERT_TRUE(db.save_progress(*a, 12, 5, 40, 6, 9, 1));
    ASSERT_TRUE(db.set_dust(*a, 7.5, std::vector<std::string>{"cursor_hat"}, std::vector<std::string>{"cursor_hat"}));
    // Made before any read is forced to fail, so there is a stored serial that a wrong fallback
    // could replace.
    const std::string serial = db.get_game_serial().value();

    // Missing rows: the defaults, and no failure.
    EXPECT_EQ(db.get_progress(999), ProgressRecord{});
    std::optional<DustState> no_dust = db.get_dust(999);
    ASSERT_TRUE(no_dust);
    EXPECT_EQ(no_dust->dust, 0.0);
    RowRead<ProfileRow> no_profile = db.read_profile(999);
    EXPECT_FALSE(no_profile.failed);
    EXPECT_FALSE(no_profile.row);
    RowRead<SurfacePtr> no_art = db.read_art(*a, "pet");
    EXPECT_FALSE(no_art.failed);
    EXPECT_FALSE(no_art.row);

    // The same reads failing: told apart, and never followed by a write.
    exec("DELETE FROM drawn_art WHERE art_type = 'char'");  // a slot starter art would fill
    // SQLite counts the rows changed by inserts, updates and deletes on this connection since it
    // was opened. Taken after the setup delete and compared once all the blocks have run, the
    // total exposes a write by any of them.
    const int changes = sqlite3_total_changes(StoreTestAccess::con(db));
    StdoutCapture out;
    {
        // The failure lasts until this object leaves its block, so each block breaks one table and
        // the next starts with working reads.
        FailingReads fail(StoreTestAccess::con(db), {"progress"});
        EXPECT_FALSE(db.get_progress(*a).has_value());
    }
    {
        FailingReads fail(StoreTestAccess::con(db), {"dust_cache"});
        EXPECT_FALSE(db.get_dust(*a).has_value());
        // Setting the balance without lists keeps the stored ones, and equipping filters by what
        // is owned. Both depend on the stored row, so they must refuse when it cannot be read;
        // going on with empty lists would wipe the player's items.
        EXPECT_FALSE(db.set_dust(*a, 1.0));
        EXPECT_FALSE(db.set_equipped_items(*a, {}));
    }
    {
        FailingReads fail(StoreTestAccess::con(db), {"profiles"});
        RowRead<ProfileRow> p = db.read_profile(*a);
        EXPECT_TRUE(p.failed);
        EXPECT_FALSE(p.row);
        EXPECT_FALSE(db.get_profile(*a));
    }
    {
        FailingReads fail(StoreTestAccess::con(db), {"drawn_art"});
        EXPECT_TRUE(db.read_art(*a, "proj").failed);
        // The "char" slot really is empty here. If the failed read were taken for "no row", this
        // call would insert a drawing and raise the change count.
        db._ensure_starter_art(*a);
    }
    {
        FailingReads fail(StoreTestAccess::con(db), {"settings"});
        EXPECT_FALSE(db.get_game_serial().has_value());
    }
    EXPECT_EQ(sqlite3_total_changes(StoreTestAccess::con(db)), changes) << "a write followed a failed read";
    std::string text = out.text();
    EXPECT_NE(text.find("[Inkclash] Could not read the progress: "), std::string::npos) << text;
    EXPECT_NE(text.find("[Inkclash] Could not read the game serial: "), std::string::npos) << text;

    // Everything is still there once the database answers again.
    EXPECT_EQ(db.get_progress(*a), (ProgressRecord{12, 5, 40, 6, 9, 1}));
    EXPECT_EQ(db.get_dust(*a).value().dust, 7.5);
    EXPECT_EQ(db.get_dust(*a).value().equipped_items, std::vector<std::string>{"cursor_hat"});
    EXPECT_EQ(db.get_game_serial(), serial);
    EXPECT_EQ(q("SELECT count(*) FROM drawn_art WHERE art_type = 'char'"), "0");
}

TEST_F(ProfileDBTest, AGameSerialIsMadeOnlyWhenNoneIsStored) {
    // Stored: kept, also after a read that failed.
    exec("INSERT INTO settings VALUES (0, 'game_serial', 'IC-AAAA-BBBB-CCCC')");
    {
        StdoutCapture out;
        FailingReads fail(StoreTestAccess::con(db), {"settings"});
        // Returning nothing is right here, since making a new serial would replace the stored one
        // after a passing read error.
        EXPECT_EQ(db.get_game_serial(), std::nullopt);
    }
    EXPECT_EQ(db.get_game_serial(), "IC-AAAA-BBBB-CCCC");
    EXPECT_EQ(q("SELECT value FROM settings WHERE key = 'game_serial'"), "IC-AAAA-BBBB-CCCC");

    // An empty value holds no serial: a new one is made, once.
    exec("UPDATE settings SET value = '' WHERE key = 'game_serial'");
    // The new serial overwrites the empty value, so the second call finds it and does not make
    // another.
    std::optional<std::string> made = db.get_game_serial();
    ASSERT_TRUE(made);
    EXPECT_TRUE(is_serial_form(*made)) << *made;
    EXPECT_EQ(db.get_game_serial(), made);
    EXPECT_EQ(q("SELECT value FROM settings WHERE key = 'game_serial'"), *made);
}

TEST_F(ProfileDBTest, APresetWithADrawingThatCannotBeEncodedIsNotSaved) {
    auto a = db.create_profile("Ann");
    SurfacePtr ch = make_filled_surface(30, 30, Color(255, 0, 0, 255));
    // A picture with no pixels: PNG has no form for it.
    SurfacePtr empty(SDL_CreateRGBSurfaceWithFormat(0, 0, 0, 32, GAME_PIXEL_FORMAT));
    ASSERT_TRUE(empty);
    ASSERT_FALSE(surface_to_b64(empty.get()).has_value()) << "the picture must fail to encode for this test";

    {
        StdoutCapture out;
        // The map keys are slot numbers: 0 is the "char" drawing and 2 is "super", the one named
        // in the message. One drawing that fails refuses the whole preset, so the player never
        // gets a saved preset that silently lacks a part.
        EXPECT_FALSE(db.save_preset(*a, "Half", {{0, ch.get()}, {2, empty.get()}}, {{"ALWAYS", "HEAL WAVE"}}));
        EXPECT_NE(out.text().find("[Inkclash] Could not save the preset: the super drawing could not be encoded"),
                  std::string::npos)
            << out.text();
    }
    EXPECT_EQ(q("SELECT count(*) FROM presets WHERE profile_id = 1"), "0");
    // The four built-in presets are listed for each profile, so four means that nothing of Ann's
    // own was stored.
    EXPECT_EQ(db.list_presets(*a).size(), 4u);

    EXPECT_TRUE(db.save_preset(*a, "Whole", {{0, ch.get()}}, {}));
    EXPECT_EQ(q("SELECT name FROM presets WHERE profile_id = 1"), "Whole");
}

TEST_F(ProfileDBTest, DustReadsDefaultsPrunesEquippedAndKeepsListsOnBalanceChange) {
    auto a = db.create_profile("Ann");
    DustState none = db.get_dust(*a).value();
    EXPECT_EQ(none.dust, 0.0);
    EXPECT_TRUE(none.owned_items.empty());
    EXPECT_TRUE(none.equipped_items.empty());

    // "ghost" is equipped but not owned. Reading drops it from the result and also writes the
    // shortened list back, so this read can change the database.
    exec("INSERT INTO dust_cache VALUES (1, 40.0, '[\"cursor_hat\", \"music_box\"]', '[\"ghost\", \"music_box\"]')");
    DustState d = db.get_dust(*a).value();
    EXPECT_EQ(d.dust, 40.0);
    EXPECT_EQ(d.owned_items, (std::vector<std::string>{"cursor_hat", "music_box"}));
    EXPECT_EQ(d.equipped_items, (std::vector<std::string>{"music_box"}));
    EXPECT_EQ(q("SELECT equipped_items FROM dust_cache"), "[\"music_box\"]");  // pruned list stored

    // Without the list arguments both stored lists stay as they are and only the balance changes.
    ASSERT_TRUE(db.set_dust(*a, 12.5));
    EXPECT_EQ(q("SELECT dust || ' ' || owned_items || ' ' || equipped_items FROM dust_cache"),
              "12.5 [\"cursor_hat\", \"music_box\"] [\"music_box\"]");

    // nullopt leaves the equipped list alone, even though music_box is no longer owned. The stored
    // row is out of step until the next get_dust drops the item.
    ASSERT_TRUE(db.set_dust(*a, 13.0, std::vector<std::string>{"cursor_hat"}, std::nullopt));
    EXPECT_EQ(q("SELECT owned_items || ' ' || equipped_items FROM dust_cache"), "[\"cursor_hat\"] [\"music_box\"]");
    EXPECT_TRUE(db.get_dust(*a).value().equipped_items.empty());  // no longer owned

    ASSERT_TRUE(db.set_dust(*a, 13.0, std::vector<std::string>{"cursor_hat", "music_box", "\xc3\xa9t\xc3\xa9"}, std::nullopt));
    // Items that are not owned are left out and the caller's order is kept: music_box stays first
    // although cursor_hat comes first in the owned list.
    ASSERT_TRUE(db.set_equipped_items(*a, {"music_box", "not_owned", "cursor_hat"}));
    EXPECT_EQ(db.get_dust(*a).value().equipped_items, (std::vector<std::string>{"music_box", "cursor_hat"}));
    EXPECT_EQ(db.get_dust(*a).value().dust, 13.0);
    EXPECT_EQ(q("SELECT owned_items FROM dust_cache"), "[\"cursor_hat\", \"music_box\", \"\\u00e9t\\u00e9\"]");
}

TEST_F(ProfileDBTest, MalformedStoredRowsReadAsDefaults) {
    auto a = db.create_profile("Ann");
    // Each column falls back by itself: a NULL balance reads as 0, while text that is not JSON and
    // a JSON object where an array belongs both read as empty lists.
    exec("INSERT INTO dust_cache VALUES (1, NULL, 'not json', '{\"a\": 1}')");
    DustState d = db.get_dust(*a).value();
    EXPECT_EQ(d.dust, 0.0);
    EXPECT_TRUE(d.owned_items.empty());
    EXPECT_TRUE(d.equipped_items.empty());
    // Elements that are not strings are skipped one by one, so "hat" is kept although its
    // neighbours are a number, a null and a nested array.
    exec("UPDATE dust_cache SET owned_items = '[1, \"hat\", null, [\"x\"]]', equipped_items = NULL");
    EXPECT_EQ(db.get_dust(*a).value().owned_items, (std::vector<std::string>{"hat"}));

    // The 2 falls in the total_games column. It must survive while the NULL columns beside it take
    // their defaults, so one bad value does not discard the row.
    exec("INSERT OR REPLACE INTO progress VALUES (1, NULL, 'abc', NULL, 2, NULL, NULL)");
    ProgressRecord r = db.get_progress(*a).value();
    EXPECT_EQ(r.ap_level, 1);
    EXPECT_EQ(r.total_games, 2);
    EXPECT_EQ(r.ai_preset_tries, 3);

    exec("UPDATE profiles SET display_color = NULL");
    EXPECT_EQ(db.get_profile(*a)->display_color, "60,120,255");

    exec("INSERT INTO presets (profile_id, name, is_builtin, data_json, created_at) VALUES "
         "(1, 'broken', 0, 'garbage', 1.0), (1, 'array', 0, '[1, 2]', 1.0), (1, 'odd', 0, "
         "'{\"char\": 5, \"proj\": null, \"scripts\": \"x\"}', 1.0), (1, 'null', 0, NULL, 1.0)");
    // Data that is not a JSON object is refused as a whole. The "odd" row below is an object, so
    // it loads, but its members of the wrong type are left out.
    for (const char* name : {"broken", "array", "null"}) {
        std::string id = q(std::string("SELECT id FROM presets WHERE name = '") + name + "'");
        EXPECT_FALSE(db.load_preset_data(std::stoi(id)).has_value()) << name;
    }
    auto odd = db.load_preset_data(std::stoi(q("SELECT id FROM presets WHERE name = 'odd'")));
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->images.empty());
    EXPECT_FALSE(odd->scripts.has_value());
    EXPECT_FALSE(db.load_preset_data(12345).has_value());
}

TEST_F(ProfileDBTest, PresetsSaveListLoadAndOnlyPlayerPresetsDelete) {
    auto a = db.create_profile("Ann");
    auto b = db.create_profile("Bob");
    SurfacePtr ch = make_filled_surface(220, 220, Color(255, 0, 0, 255));
    SurfacePtr pet = make_filled_surface(80, 80, Color(0, 0, 255, 100));
    std::map<std::string, std::string> scripts{
        {"ALWAYS", "HEAL WAVE"}, {"ON HIT", "NONE"}, {"ON KILL", "RAGE MODE"}, {"ON SHOOT", "TRIPLE SHOT"}};
    // Slot 3 has a null drawing and is skipped, which is why two images, not three, are loaded
    // later.
    ASSERT_TRUE(db.save_preset(*a, "First", {{0, ch.get()}, {5, pet.get()}, {3, nullptr}}, scripts));
    ASSERT_TRUE(db.save_preset(*a, "First", {{0, ch.get()}}, scripts));  // same name twice: two rows
    ASSERT_TRUE(db.save_preset(*b, "Bobs", {}, {}));

    auto list = db.list_presets(*a);
    // Four built-in presets come first, then Ann's two. Bob's preset does not appear.
    ASSERT_EQ(list.size(), 6u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i].is_builtin, 1) << i;
    EXPECT_EQ(list[4].name, "First");
    EXPECT_GT(list[4].id, list[5].id);  // newest first
    EXPECT_EQ(list[4].is_builtin, 0);

    // Entry 5 is the older "First", the one that was saved with a pet drawing.
    std::string json = q("SELECT data_json FROM presets WHERE id = " + std::to_string(list[5].id));
    EXPECT_EQ(json.rfind("{\"char\": \"", 0), 0u) << json.substr(0, 40);
    EXPECT_NE(json.find("\", \"pet\": \""), std::string::npos);
    // The events are written in a fixed order. A std::map walks its keys alphabetically and would
    // put ALWAYS first, so code that simply loops over the map would fail here.
    EXPECT_NE(json.find("\"scripts\": {\"ON SHOOT\": \"TRIPLE SHOT\", \"ON HIT\": \"NONE\", \"ON KILL\": \"RAGE MODE\", "
                        "\"ALWAYS\": \"HEAL WAVE\"}}"),
              std::string::npos);

    auto data = db.load_preset_data(list[5].id);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->images.size(), 2u);
    SurfacePtr back = b64_to_surface(data->images.at("char"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->w, 220);
    EXPECT_EQ(get_pixel(b64_to_surface(data->images.at("pet")).get(), 4, 4), Color(0, 0, 255, 100));
    ASSERT_TRUE(data->scripts);
    EXPECT_EQ(data->scripts->size(), 4u);

    // Built-in presets stay; player presets go.
    ASSERT_TRUE(db.delete_preset(list[0].id));
    ASSERT_TRUE(db.delete_preset(list[4].id));
    EXPECT_EQ(db.list_presets(*a).size(), 5u);
    EXPECT_EQ(db.list_presets(*b).size(), 5u);

    EXPECT_TRUE(db.preset_exists("Tanker Mech"));
    // One "First" row is still stored for Ann, so the answer false shows that a player's preset
    // does not count for this check. The line after it shows that case matters.
    EXPECT_FALSE(db.preset_exists("First"));
    EXPECT_FALSE(db.preset_exists("tanker mech"));
}

TEST_F(ProfileDBTest, DeleteProfileRemovesEveryRowOfTheProfileAndNothingElse) {
    auto a = db.create_profile("Ann");
    auto b = db.create_profile("Bob");
    std::string serial = db.get_game_serial().value();
    // Gives both profiles rows in the tables checked below; the drawings come from create_profile.
    // Bob's rows must remain, which catches a delete that lacks its profile condition.
    for (int pid : {*a, *b}) {
        ASSERT_TRUE(db.save_progress(pid, 3, 1, 2, 3, 4));
        ASSERT_TRUE(db.add_friend(pid, "F", "1.2.3.4"));
        ASSERT_TRUE(db.set_dust(pid, 5.0, std::vector<std::string>{"hat"}, std::vector<std::string>{"hat"}));
        ASSERT_TRUE(db.save_preset(pid, "P", {}, {}));
        exec("INSERT INTO settings VALUES (" + std::to_string(pid) + ", 'active_scripts', '{}')");
    }
    ASSERT_TRUE(db.delete_profile(*a));
    const std::string id = std::to_string(*a);
    for (const char* table : {"drawn_art", "settings", "progress", "friends", "dust_cache"}) {
        EXPECT_EQ(q(std::string("SELECT count(*) FROM ") + table + " WHERE profile_id = " + id), "0") << table;
        EXPECT_NE(q(std::string("SELECT count(*) FROM ") + table + " WHERE profile_id = " + std::to_string(*b)), "0")
            << table;
    }
    EXPECT_EQ(q("SELECT count(*) FROM presets WHERE profile_id = " + id), "0");
    EXPECT_EQ(q("SELECT count(*) FROM profiles WHERE id = " + id), "0");
    ASSERT_EQ(db.list_profiles().size(), 1u);
    EXPECT_EQ(db.list_profiles()[0].name, "Bob");
    EXPECT_EQ(db.list_presets(*b).size(), 5u);
    // The serial shares the settings table with the deleted rows but is stored under id 0, so it
    // has to survive.
    EXPECT_EQ(db.get_game_serial(), serial);

    // Id 0 names no profile: the installation's own rows are never deleted.
    EXPECT_FALSE(db.delete_profile(0));
    EXPECT_EQ(db.get_game_serial(), serial);
    EXPECT_EQ(db.list_presets(*b).size(), 5u);
    // Ids are never reused.
    EXPECT_EQ(*db.create_profile("Cid"), 3);
}

TEST_F(ProfileDBTest, ARefusedWriteIsReportedKeepsTheOldDataAndTheNextChangeRetries) {
    auto a = db.create_profile("Ann");
    ASSERT_TRUE(a);
    SurfacePtr small = make_filled_surface(20, 20, Color(0, 255, 0, 255));
    ASSERT_TRUE(db.save_art(*a, "pet", small.get()));

    // A full disk, as SQLite reports it: no page can be added.
    std::string pages = q("PRAGMA page_count");
    // Caps the database at its present size, so a write that needs another page fails as it would
    // on a full disk.
    exec("PRAGMA max_page_count = " + pages);
    SurfacePtr noisy = make_surface(300, 300);
    for (int y = 0; y < 300; ++y) {
        // A varied pattern compresses badly, so the PNG needs far more room than free space in
        // existing pages could give. A plain colour would shrink to almost nothing and might still
        // fit.
        for (int x = 0; x < 300; ++x) set_pixel(noisy.get(), x, y, Color((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256, 255));
    }
    {
        StdoutCapture out;
        EXPECT_FALSE(db.save_art(*a, "pet", noisy.get()));
        std::string text = out.text();
        EXPECT_NE(text.find("[Inkclash] Could not save the drawing: "), std::string::npos) << text;
        EXPECT_NE(text.find("full"), std::string::npos) << text;
    }
    // SQLite reports nonzero when no transaction is open. A failed save has to end its
    // transaction, or later writes would join it and remain uncommitted.
    EXPECT_NE(sqlite3_get_autocommit(StoreTestAccess::con(db)), 0) << "no transaction left open";
    SurfacePtr still = db.load_art(*a, "pet");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->w, 20);

    // Lifts the cap on the same connection. The same save must now succeed without reopening the
    // store.
    exec("PRAGMA max_page_count = 1073741823");
    EXPECT_TRUE(db.save_art(*a, "pet", noisy.get()));
    SurfacePtr now = db.load_art(*a, "pet");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->w, 300);
}

TEST_F(ProfileDBTest, AClosedStoreWritesNothingAndItsReadsFail) {
    auto a = db.create_profile("Ann");
    db.close();
    EXPECT_FALSE(db.is_open());
    StdoutCapture out;
    // This call returns a plain list and has no way to report failure, so a closed store looks
    // like one without profiles.
    EXPECT_TRUE(db.list_profiles().empty());
    EXPECT_FALSE(db.save_progress(*a, 2, 0, 0, 0, 0));
    EXPECT_FALSE(db.create_profile("Bob").has_value());
    // Failed, not "no row": nothing that reads these may write defaults back.
    EXPECT_FALSE(db.get_progress(*a).has_value());
    EXPECT_FALSE(db.get_dust(*a).has_value());
    EXPECT_FALSE(db.get_game_serial().has_value());
    EXPECT_TRUE(db.read_profile(*a).failed);
    EXPECT_TRUE(db.read_art(*a, "char").failed);
    db.close();  // twice is fine
}

// The "Before trade" preset is saved with `replace`: the profile keeps one of
// that name, while other profiles' presets and the built-in ones stay.
TEST_F(ProfileDBTest, AReplacingPresetSaveLeavesOneOfItsNameForItsProfileOnly) {
    auto a = db.create_profile("Ann");
    auto b = db.create_profile("Bob");
    SurfacePtr red = make_filled_surface(40, 40, Color(255, 0, 0));
    SurfacePtr blue = make_filled_surface(40, 40, Color(0, 0, 255));
    // With no earlier preset of that name, a replacing save simply adds one.
    ASSERT_TRUE(db.save_preset(*a, "Before trade", {{0, red.get()}}, {}, true));
    ASSERT_TRUE(db.save_preset(*a, "Kept", {{0, red.get()}}, {}));
    ASSERT_TRUE(db.save_preset(*b, "Before trade", {{0, red.get()}}, {}, true));
    // Replaces Ann's red preset by a blue one. The result counts as newer than "Kept" and is
    // therefore listed before it, and Bob's preset of the same name must stay.
    ASSERT_TRUE(db.save_preset(*a, "Before trade", {{0, blue.get()}}, {}, true));

    std::vector<std::string> names;
    std::optional<int> before_id;
    for (const PresetListEntry& p : db.list_presets(*a)) {
        if (p.is_builtin) continue;
        names.push_back(p.name);
        if (p.name == "Before trade") before_id = p.id;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Before trade", "Kept"})) << "newest first, one of the name";
    ASSERT_TRUE(before_id);
    SurfacePtr kept = b64_to_surface(db.load_preset_data(*before_id)->images.at("char"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(get_pixel(kept.get(), 5, 5), Color(0, 0, 255)) << "the newer locker";
    EXPECT_EQ(q("SELECT count(*) FROM presets WHERE profile_id = " + std::to_string(*b)), "1");
    EXPECT_EQ(q("SELECT count(*) FROM presets WHERE is_builtin = 1"), "4");
}
