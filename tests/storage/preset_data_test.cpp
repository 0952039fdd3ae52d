/*
 * Checks the JSON text a preset is stored as: drawings keyed by slot name, then one script per
 * trigger. Writing must give a fixed order whatever order the data came in, and reading must give
 * the same data back or drop just the damaged pieces.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/surface.h"
#include "storage/database.h"
#include "storage/sprite_codec.h"
#include "storage/sql_statement.h"
#include "storage/preset_data.h"

TEST(PresetData, WritesSlotsInSlotOrderThenScripts) {
    PresetData d;
    d.images = {{"accessory", "QQ=="}, {"proj", "Qg=="}, {"char", "Qw=="}};
    d.scripts = std::vector<std::pair<std::string, std::string>>{{"ON SHOOT", "NONE"}, {"ALWAYS", "H\xc3\xa9"}};
    EXPECT_EQ(preset_data_to_json(d),
              "{\"char\": \"Qw==\", \"proj\": \"Qg==\", \"accessory\": \"QQ==\", "
              "\"scripts\": {\"ON SHOOT\": \"NONE\", \"ALWAYS\": \"H\\u00e9\"}}");
    EXPECT_EQ(preset_data_to_json(PresetData{}), "{\"scripts\": {}}");

    auto back = parse_preset_data(preset_data_to_json(d));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->images, d.images);
    EXPECT_EQ(back->scripts, d.scripts);
}

TEST(PresetData, ScriptsFollowTheEditorsTriggerOrder) {
    // EXTRA is not one of the editor's triggers, so it goes after the known ones instead of being
    // lost.
    auto v = scripts_in_trigger_order({{"ALWAYS", "A"}, {"EXTRA", "E"}, {"ON HIT", "H"}, {"ON KILL", "K"}, {"ON SHOOT", "S"}});
    std::vector<std::pair<std::string, std::string>> want{
        {"ON SHOOT", "S"}, {"ON HIT", "H"}, {"ON KILL", "K"}, {"ALWAYS", "A"}, {"EXTRA", "E"}};
    EXPECT_EQ(v, want);
}

TEST(PresetData, MalformedTextIsAbsentOrLeftOutPieceByPiece) {
    for (const char* bad : {"", "not json", "[]", "42", "\"text\"", "{\"char\": ", "null"}) {
        EXPECT_FALSE(parse_preset_data(bad).has_value()) << bad;
    }
    // Only pet survives: null and 7 are not strings, and other is not a slot name.
    auto d = parse_preset_data("{\"char\": null, \"proj\": 7, \"pet\": \"UA==\", \"other\": \"x\", "
                               "\"scripts\": {\"ON HIT\": 3, \"ALWAYS\": \"HEAL WAVE\"}}");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->images.size(), 1u);
    EXPECT_EQ(d->images.at("pet"), "UA==");
    ASSERT_TRUE(d->scripts);
    EXPECT_EQ(d->scripts->size(), 1u);
    EXPECT_EQ(d->scripts->at(0).second, "HEAL WAVE");
    EXPECT_FALSE(parse_preset_data("{\"scripts\": [1]}")->scripts.has_value());
}
