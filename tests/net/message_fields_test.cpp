// Reading fields of received messages: anything missing or of the wrong kind
// reads as the default, so a hostile peer cannot make the frame loop throw.
#include <gtest/gtest.h>

#include "net/message_fields.h"

using nlohmann::json;

namespace {

TEST(MessageFields, WrongKindsReadAsDefaults) {
    // With exceptions turned off at the end of this call, a typing slip in the text gives a
    // discarded value, which the next assertion catches.
    const json msg = json::parse(R"({
        "type": "input", "dx": -1.5, "dy": 2, "f": "north", "sh": true, "su": 1, "hy": null,
        "mode": 3.0, "big": 18446744073709551615, "half": 2.5,
        "name": "Ada", "nm": 7, "sprites": {"char": "AAAA"}, "list": [1]
    })",
                                 nullptr, false);
    ASSERT_FALSE(msg.is_discarded());
    EXPECT_EQ(message_type(msg), "input");
    EXPECT_EQ(field_number(msg, "dx", 0.0), -1.5);
    EXPECT_EQ(field_number(msg, "dy", 0.0), 2.0);
    EXPECT_EQ(field_number(msg, "f", 0.0), 0.0);
    EXPECT_EQ(field_number(msg, "missing", 9.0), 9.0);
    EXPECT_TRUE(field_flag(msg, "sh", false));
    // A number is not a flag, even 1: only JSON true and false count.
    EXPECT_FALSE(field_flag(msg, "su", false));
    EXPECT_FALSE(field_flag(msg, "hy", false));
    // 3.0 is taken because it is whole, while 2.5 below falls back to the default and is not
    // rounded.
    EXPECT_EQ(field_int(msg, "mode", 0), 3);
    EXPECT_EQ(field_int(msg, "dy", 0), 2);
    EXPECT_EQ(field_int(msg, "big", -1), -1);
    EXPECT_EQ(field_int(msg, "half", -1), -1);
    EXPECT_EQ(field_int(msg, "name", -1), -1);
    EXPECT_EQ(field_text(msg, "name", "Player"), "Ada");
    EXPECT_EQ(field_text(msg, "nm", "Player"), "Player");
    EXPECT_EQ(field_map(msg, "sprites"), (json{{"char", "AAAA"}}));
    // The default for a map is an empty object, so a caller can look through the result without
    // checking its kind.
    EXPECT_EQ(field_map(msg, "list"), json::object());
    EXPECT_EQ(field_map(msg, "missing"), json::object());
}

TEST(MessageFields, ValuesThatAreNotMessagesHaveNoType) {
    for (const char* text : {"[1]", "\"input\"", "5", "null", "{}", R"({"type":5})", R"({"type":["x"]})"}) {
        const json v = json::parse(text);
        // The result is empty, not a made-up name, both for values that are not objects and for a
        // "type" that is not text.
        EXPECT_FALSE(message_type(v)) << text;
        // nlohmann throws when a list or number is indexed by key, so the helpers must check the
        // kind before they look up a field.
        EXPECT_EQ(field_text(v, "name", "d"), "d") << text;
        EXPECT_EQ(field_number(v, "dx", 1.0), 1.0) << text;
    }
}

// Names from the other player follow the rule for a typed profile name; any
// other text gives the message's default name, whatever its size.
TEST(MessageFields, NamesFromThePeerAreNamesAPlayerCouldType) {
    struct Case {
        std::string name;
        const char* want;  // nullptr: the default
    };
    const Case cases[] = {
        {"Ada", "Ada"},
        {"Zoë 2", "Zoë 2"},
        {"a twenty-letter name", "a twenty-letter name"},
        {"twenty-one characters", nullptr},
        {std::string(999000, 'x'), nullptr},
        {"", nullptr},
        {"tab\there", nullptr},
        {"bell\x07", nullptr},
        {"\xC2\x85next line", nullptr},          // C1 control
        {"evil\xE2\x80\xAEtxt.exe", nullptr},  // U+202E right-to-left override
        {"iso\xE2\x81\xA6late", nullptr},       // U+2066 isolate
        {"zero\xE2\x80\x8Bwidth", nullptr},     // U+200B zero-width space
        {"bom\xEF\xBB\xBF", nullptr},           // U+FEFF
        {"broken \xC3", nullptr},                 // cut UTF-8
        {"over\xC0\xAFlong", nullptr},           // overlong '/'
    };
    for (const Case& c : cases) {
        const json msg = {{"type", "sprites"}, {"name", c.name}};
        EXPECT_EQ(field_name(msg, "name", "Player 2"), c.want ? c.want : "Player 2") << c.name.substr(0, 30);
    }
    EXPECT_EQ(field_name(json{{"name", 7}}, "name", "Host"), "Host");
    EXPECT_EQ(field_name(json::array(), "name", "Host"), "Host");
}

}  // namespace
