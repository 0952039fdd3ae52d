// The stored text of the active scripts: the one reading rule and the form written.
#include <gtest/gtest.h>

#include "storage/stored_scripts.h"

namespace {

using Scripts = std::map<std::string, std::string>;

// The reader has two outcomes. A JSON object gives a map, possibly an empty one, while broken
// JSON, empty text, an array, null or a bare string gives nullopt. Within an object, an unknown
// key or a value that is not text drops only its own entry, so "ALWAYS": 5 does not cost the ON
// SHOOT beside it.
TEST(StoredScripts, ReadingKeepsTheFourTriggersWithTextValues) {
    struct Case {
        const char* text;
        std::optional<Scripts> expected;
    } cases[] = {
        {R"({"ALWAYS": "HEAL WAVE"})", Scripts{{"ALWAYS", "HEAL WAVE"}}},  // partial maps are valid
        {R"({"ON SHOOT":"TRIPLE SHOT","ON HIT":"NONE","ON KILL":"RAGE MODE","ALWAYS":"ORBIT SHIELD"})",
         Scripts{{"ON SHOOT", "TRIPLE SHOT"}, {"ON HIT", "NONE"}, {"ON KILL", "RAGE MODE"}, {"ALWAYS", "ORBIT SHIELD"}}},
        {R"({"ON SHOOT": "TRIPLE SHOT", "ALWAYS": 5})", Scripts{{"ON SHOOT", "TRIPLE SHOT"}}},
        {R"({"SOMETHING": "ELSE", "ON HIT": "TELEPORT"})", Scripts{{"ON HIT", "TELEPORT"}}},
        {R"({"ON HIT": null, "ON KILL": ["RAGE MODE"], "ALWAYS": {"x": 1}})", Scripts{}},
        {"{}", Scripts{}},
        {"not json", std::nullopt},
        {"", std::nullopt},
        {R"({"ON SHOOT": "TRIPLE)", std::nullopt},
        {"[1, 2]", std::nullopt},
        {"null", std::nullopt},
        {"\"ON SHOOT\"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_stored_scripts(c.text), c.expected) << c.text;
}

TEST(StoredScripts, TextKeepsEditorOrderAndTheStoredSeparatorsAndRoundTrips) {
    // std::map walks its keys alphabetically, ALWAYS first. The expected text starts with ON
    // SHOOT, so the writer must apply an order of its own.
    Scripts s{{"ALWAYS", "HEAL WAVE"}, {"ON HIT", "PANIC EXPLODE"}, {"ON KILL", "NONE"}, {"ON SHOOT", "NONE"}};
    const std::string text = stored_scripts_text(s);
    EXPECT_EQ(text, R"({"ON SHOOT": "NONE", "ON HIT": "PANIC EXPLODE", "ON KILL": "NONE", "ALWAYS": "HEAL WAVE"})");
    EXPECT_EQ(parse_stored_scripts(text), s);
    // Other members follow the triggers (written, never read back); non-ASCII is escaped.
    EXPECT_EQ(stored_scripts_text(Scripts{{"EXTRA", "X"}, {"ALWAYS", "CAF\xc3\x89"}}),
              R"({"ALWAYS": "CAF\u00c9", "EXTRA": "X"})");
    // An empty map is written as an object, which the reader accepts as valid and empty instead of
    // answering nullopt.
    EXPECT_EQ(stored_scripts_text(Scripts{}), "{}");
}

}  // namespace
