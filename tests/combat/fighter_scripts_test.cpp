/*
 * Checks the list of script blocks a fighter can choose from and the JSON text in which the choice
 * is stored. The catalogue sets the order of triggers, and writing follows that order, so the same
 * choice gives the same text. Reading is tolerant: text that is no JSON object falls back to the
 * default map, while a valid object keeps its usable entries.
 */
#include "combat/fighter_scripts.h"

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
    // Counts per trigger, so a block offered under two triggers would count twice. The four lists
    // hold 8 + 6 + 5 + 8 = 27 entries, which leaves 9 without a description.
    for (const auto& t : cat)
        for (auto b : t.blocks) described += !block_description(b).empty();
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
    // "ON KILL" is absent from the default map. script_block answers "NONE" for an absent trigger,
    // where at() would throw.
    EXPECT_EQ(script_block(d, "ON KILL"), "NONE");
}

// An entry whose value is not a string is dropped and the rest of the map survives, as with
// "ALWAYS": 5. Unknown triggers are kept. An empty object stays empty and is not replaced by the
// defaults, but broken text, arrays, null and bare strings are.
TEST(FighterScripts, ReadingTheStoredText) {
    struct Case {
        const char* text;
        ActiveScripts expected;
    } cases[] = {
        {R"({"ALWAYS": "HEAL WAVE"})", {{"ALWAYS", "HEAL WAVE"}}},  // partial maps are valid
        {R"({"ON SHOOT":"TRIPLE SHOT","ON HIT":"NONE","ON KILL":"RAGE MODE","ALWAYS":"ORBIT SHIELD"})",
         {{"ON SHOOT", "TRIPLE SHOT"}, {"ON HIT", "NONE"}, {"ON KILL", "RAGE MODE"}, {"ALWAYS", "ORBIT SHIELD"}}},
        {R"({"ON SHOOT": "TRIPLE SHOT", "ALWAYS": 5})", {{"ON SHOOT", "TRIPLE SHOT"}}},
        {R"({"SOMETHING": "ELSE"})", {{"SOMETHING", "ELSE"}}},  // used unchanged
        {"{}", {}},
        {"not json", default_scripts()},
        {"", default_scripts()},
        {R"({"ON SHOOT": "TRIPLE)", default_scripts()},
        {"[1, 2]", default_scripts()},
        {"null", default_scripts()},
        {"\"ON SHOOT\"", default_scripts()},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_active_scripts(c.text), c.expected) << c.text;
}

// The entries are given out of order on purpose. Known triggers come out in catalogue order and
// the unknown one follows them.
TEST(FighterScripts, StoredTextKeepsEditorOrderAndRoundTrips) {
    ActiveScripts s{{"ALWAYS", "HEAL WAVE"}, {"ON HIT", "PANIC EXPLODE"}, {"ON KILL", "NONE"}, {"ON SHOOT", "NONE"},
                    {"EXTRA", "X"}};
    const std::string text = serialize_active_scripts(s);
    EXPECT_EQ(text, R"({"ON SHOOT":"NONE","ON HIT":"PANIC EXPLODE","ON KILL":"NONE","ALWAYS":"HEAL WAVE","EXTRA":"X"})");
    EXPECT_EQ(parse_active_scripts(text), s);
}

}  // namespace
