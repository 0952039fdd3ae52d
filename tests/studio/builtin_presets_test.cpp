/*
 * Checks how the four built-in presets are written to the store: their content, how repeated calls
 * fill gaps, and what a failing write leaves behind. Each test builds its own ScratchDb, calls
 * populate_builtin_presets on its store, then reads the presets table with plain SQL over the same
 * connection, so the checks do not lean on the code that wrote the rows. Pictures are decoded from
 * the stored JSON and, for one of them, compared with a new run of the painter.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "platform/surface.h"
#include "storage/profile_db.h"
#include "storage/sprite_codec.h"
#include "storage/sql_statement.h"
#include "storage/storage_fixture.h"
#include "storage/store_test_access.h"
#include "studio/builtin_presets.h"
#include "storage/preset_data.h"
#include "studio/procedural_preset.h"

namespace {

// A store on a fresh file holding the seven tables and no preset yet.
struct ScratchDb {
    TempDir dir;
    // The order of the members matters: the locations come from the directory and the store opens
    // on the locations. Destruction runs the other way, so the store goes before its directory
    // does.
    DbLocations where = test_locations(dir, false);
    ProfileDB store{where};
    sqlite3* con() { return StoreTestAccess::con(store); }
    // Gives the first column of the first row as text. An empty string means that the query found
    // no row at all.
    std::string one(const std::string& sql) {
        SqlStatement st(con(), sql);
        return st.step() ? st.text_at(0, "NULL") : "";
    }
};

}  // namespace

TEST(BuiltinPresets, FourRowsWithScriptsAndEightyPixelPictures) {
    ScratchDb db;
    ASSERT_TRUE(populate_builtin_presets(db.store));
    EXPECT_EQ(db.one("SELECT group_concat(name, '|') FROM (SELECT name FROM presets ORDER BY id)"),
              "Fire Brawler|Stealth Assassin|Tanker Mech|Paper Cube");
    EXPECT_EQ(db.one("SELECT count(*) FROM presets WHERE profile_id = 0 AND is_builtin = 1 AND created_at > 1.0e9"), "4");

    for (const BuiltinPreset& p : BUILTIN_PRESETS) {
        SqlStatement st(db.con(), "SELECT data_json FROM presets WHERE name = ?");
        st.bind(1, p.name);
        ASSERT_TRUE(st.step());
        std::string text = st.text_at(0);
        // Key order and separators of the stored form.
        auto j = nlohmann::ordered_json::parse(text);
        // The parse uses ordered_json because a plain json object sorts its keys and would hide a
        // change in the stored order.
        std::vector<std::string> keys;
        for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"char", "proj", "super", "hyper", "accessory", "pet", "scripts"}));
        // Parsing throws the spacing away, so the space after the comma and after the colon is
        // looked for in the raw text.
        EXPECT_NE(text.find("\", \"proj\": \""), std::string::npos);
        // dump() writes without spaces, so this compares the three triggers, their order and their
        // blocks, but not the stored spacing.
        EXPECT_EQ(j["scripts"].dump(), "{\"ON SHOOT\":\"" + std::string(p.on_shoot) + "\",\"ON HIT\":\"" +
                                           std::string(p.on_hit) + "\",\"ALWAYS\":\"" + std::string(p.always) + "\"}");
        // The first six keys are the pictures; the seventh, "scripts", is an object and would not
        // decode.
        for (int i = 0; i < 6; ++i) {
            const std::string slot = keys[i];
            SurfacePtr img = b64_to_surface(j[slot].get<std::string>());
            ASSERT_TRUE(img) << p.name << " " << slot;
            EXPECT_EQ(img->w, 80);
            EXPECT_EQ(img->h, 80);
            // Transparent around the picture (RGBA with alpha kept).
            if (slot != "super" && p.name != "Tanker Mech") {
                EXPECT_EQ(get_pixel(img.get(), 0, 79).a, 0) << p.name << " " << slot;
            }
        }
    }
    // The stored picture is the painter's picture.
    auto data = parse_preset_data(db.one("SELECT data_json FROM presets WHERE name = 'Tanker Mech'"));
    // Index 2 is the third picture key, "super". Painter and store are compared at every second
    // pixel both ways, 40 x 40 points.
    SurfacePtr fresh = make_surface(80, 80);
    preset_art::draw_procedural_preset(fresh.get(), "Tanker Mech", 2);
    SurfacePtr stored = b64_to_surface(data->images.at("super"));
    for (int y = 0; y < 80; y += 2) {
        for (int x = 0; x < 80; x += 2) ASSERT_EQ(get_pixel(stored.get(), x, y), get_pixel(fresh.get(), x, y));
    }
}

TEST(BuiltinPresets, OnlyMissingOnesAreAddedAndPlayerPresetsDoNotCount) {
    ScratchDb db;
    ASSERT_TRUE(populate_builtin_presets(db.store));
    // A second run has nothing to add, and that counts as success, not as a failure.
    ASSERT_TRUE(populate_builtin_presets(db.store));
    EXPECT_EQ(db.one("SELECT count(*) FROM presets"), "4");

    sql_exec(db.con(), "DELETE FROM presets WHERE name = 'Tanker Mech'");
    // From here the only Paper Cube left is the player's own. A search for missing presets by name
    // alone would take it for the built-in one and end with three built-in rows instead of four.
    sql_exec(db.con(), "INSERT INTO presets (profile_id, name, is_builtin, data_json, created_at) "
                     "VALUES (1, 'Paper Cube', 0, '{}', 1.0)");
    sql_exec(db.con(), "DELETE FROM presets WHERE name = 'Paper Cube' AND is_builtin = 1");
    std::string fire_before = db.one("SELECT data_json FROM presets WHERE name = 'Fire Brawler'");
    ASSERT_TRUE(populate_builtin_presets(db.store));
    // Fire Brawler and Stealth Assassin stayed, Tanker Mech and Paper Cube came back. The name
    // Paper Cube now stands twice, once for the player and once built in.
    EXPECT_EQ(db.one("SELECT count(*) FROM presets WHERE is_builtin = 1"), "4");
    EXPECT_EQ(db.one("SELECT count(*) FROM presets WHERE name = 'Paper Cube'"), "2");
    EXPECT_EQ(db.one("SELECT data_json FROM presets WHERE name = 'Fire Brawler'"), fire_before);
}

TEST(BuiltinPresets, ARefusedWriteChangesNothingAndIsReported) {
    ScratchDb db;
    // The database refuses the third preset: the two before it go too.
    sql_exec(db.con(),
             "CREATE TRIGGER refuse BEFORE INSERT ON presets WHEN (SELECT count(*) FROM presets) >= 2 "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(populate_builtin_presets(db.store));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Inkclash] Could not add the built-in presets: "), std::string::npos) << out;
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
    // The trigger lets the inserts at counts 0 and 1 pass and aborts the one at count 2. ABORT
    // undoes only the failing statement, so a count of 0 shows that the whole run was rolled back.
    EXPECT_EQ(db.one("SELECT count(*) FROM presets"), "0");

    // The same connection must work again afterwards, so the failed run may not leave a
    // transaction open.
    sql_exec(db.con(), "DROP TRIGGER refuse");
    EXPECT_TRUE(populate_builtin_presets(db.store));
    EXPECT_EQ(db.one("SELECT count(*) FROM presets"), "4");
}
