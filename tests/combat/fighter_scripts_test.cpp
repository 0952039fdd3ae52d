/*
 * Checks the fighter scripts' fixed tables: the catalogue of triggers with their blocks, the map a
 * fighter starts with, and the trigger list the storage side keeps for itself. The tests only read
 * these tables, so they need no fixture and can run in any order.
 */
#include "combat/fighter_scripts.h"
#include "storage/stored_scripts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

TEST(FighterScripts, CatalogueInEditorOrder) {
    const auto& cat = script_catalogue();
    ASSERT_EQ(cat.size(), 4u);
    EXPECT_EQ(cat[0].trigger, "ON SHOOT");
    EXPECT_EQ(cat[3].trigger, "ALWAYS");
    EXPECT_EQ(blocks_for_trigger("ON SHOOT").size(), 8u);
    EXPECT_EQ(blocks_for_trigger("ON HIT").size(), 6u);
    EXPECT_EQ(blocks_for_trigger("ON KILL").size(), 5u);
    EXPECT_EQ(blocks_for_trigger("ALWAYS").size(), 8u);
    EXPECT_TRUE(blocks_for_trigger("NEVER").empty());
    for (const auto& t : cat) EXPECT_EQ(t.blocks.front(), "NONE");
    EXPECT_EQ(blocks_for_trigger("ON SHOOT")[1], "TRIPLE SHOT");
    EXPECT_EQ(blocks_for_trigger("ALWAYS")[7], "MAGNET PULL");
    // Every block without a combat effect has its one-line description.
    int described = 0;
    for (const auto& t : cat)
        for (auto b : t.blocks) described += !block_description(b).empty();
    // The triggers offer 8 + 6 + 5 + 8 = 27 entries and 18 of them have text. The count is per
    // entry, so a block listed under two triggers counts twice.
    EXPECT_EQ(described, 18);
    EXPECT_EQ(block_description("TELEPORT"), "Blink to a random arena spot on hit");
    EXPECT_EQ(block_description("TRIPLE SHOT"), "");
}

TEST(FighterScripts, DefaultMapHasThreeNoneTriggers) {
    const ActiveScripts d = default_scripts();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d.at("ON SHOOT"), "NONE");
    EXPECT_EQ(d.at("ON HIT"), "NONE");
    EXPECT_EQ(d.at("ALWAYS"), "NONE");
    // ON KILL has no key in the default map, so the lookup must fall back to NONE where at() would
    // throw.
    EXPECT_EQ(script_block(d, "ON KILL"), "NONE");
}

TEST(FighterScripts, TheStoredFormKnowsTheSameTriggersInTheSameOrder) {
    ASSERT_EQ(STORED_SCRIPT_TRIGGERS.size(), SCRIPT_TRIGGERS.size());
    for (size_t i = 0; i < SCRIPT_TRIGGERS.size(); ++i) EXPECT_EQ(STORED_SCRIPT_TRIGGERS[i], SCRIPT_TRIGGERS[i]) << i;
}

}  // namespace
