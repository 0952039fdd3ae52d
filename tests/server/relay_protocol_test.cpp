// The relay's request parsing and room codes: every first frame a stranger
// might send is either a well-formed request or refused with a reason.
#include <gtest/gtest.h>

#include <set>

#include "relay_protocol.h"

namespace {

// Runs a table of bodies through the parser, then checks what the table leaves out: the room
// handed back and the length limit.
TEST(RelayProtocol, FirstFramesAreReadStrictly) {
    struct Case {
        const char* body;
        bool ok;
        RelayHello::Kind kind;
        const char* error;
    };
    const Case cases[] = {
        {R"({"relay":"open"})", true, RelayHello::Kind::open, ""},
        {R"({"relay":"open","extra":[1,2]})", true, RelayHello::Kind::open, ""},
        {R"({"relay":"join","room":"ABC234"})", true, RelayHello::Kind::join, ""},
        {R"({"relay":"join","room":"abc234"})", false, RelayHello::Kind::join, "bad room code"},
        {R"({"relay":"join","room":"ABC23"})", false, RelayHello::Kind::join, "bad room code"},
        {R"({"relay":"join","room":"ABC2345"})", false, RelayHello::Kind::join, "bad room code"},
        {R"({"relay":"join","room":"ABC10O"})", false, RelayHello::Kind::join, "bad room code"},  // look-alikes
        {R"({"relay":"join","room":" ABC23"})", false, RelayHello::Kind::join, "bad room code"},
        {R"({"relay":"join","room":123456})", false, RelayHello::Kind::join, "bad room code"},
        {R"({"relay":"join"})", false, RelayHello::Kind::join, "bad room code"},
        {R"({"relay":"host"})", false, RelayHello::Kind::open, "bad request"},
        {R"({"relay":["open"]})", false, RelayHello::Kind::open, "bad request"},
        {R"({"type":"party_join"})", false, RelayHello::Kind::open, "bad request"},
        {R"(["relay","open"])", false, RelayHello::Kind::open, "bad request"},
        {R"("open")", false, RelayHello::Kind::open, "bad request"},
        {R"({"relay":"open")", false, RelayHello::Kind::open, "bad request"},
        {"", false, RelayHello::Kind::open, "bad request"},
        {"\xff\xfe{}", false, RelayHello::Kind::open, "bad request"},
    };
    for (const Case& c : cases) {
        // Declared anew for each row, so one refusal's text cannot leak into the next row and an
        // accepted body has to leave it empty.
        std::string error;
        const auto hello = parse_relay_hello(c.body, error);
        EXPECT_EQ(hello.has_value(), c.ok) << c.body;
        // Branches on what the parser returned, not on c.ok, so a row that goes wrong is reported
        // without reading an empty optional. The kind column is not compared in refused rows.
        if (hello) {
            EXPECT_EQ(hello->kind, c.kind) << c.body;
            EXPECT_TRUE(error.empty()) << c.body;
        } else {
            EXPECT_EQ(error, c.error) << c.body;
        }
    }
    std::string error;
    const auto join = parse_relay_hello(R"({"relay":"join","room":"K7M2QX"})", error);
    ASSERT_TRUE(join);
    EXPECT_EQ(join->room, "K7M2QX");
    // Longer than any request: refused without being parsed.
    const std::string padded = R"({"relay":"open","pad":")" + std::string(RELAY_HELLO_MAX_BYTES, 'x') + "\"}";
    // The text is well-formed JSON of RELAY_HELLO_MAX_BYTES + 25 bytes (23 before the padding, 2
    // after it), so length is the one ground for refusing it.
    EXPECT_FALSE(parse_relay_hello(padded, error));
    EXPECT_EQ(error, "bad request");
}

TEST(RelayProtocol, RandomCodesAreValidAndVaried) {
    // Sets drop duplicates: at least 496 distinct codes must remain of 500, which leaves room for
    // four chance repeats.
    std::set<std::string> seen;
    std::set<char> letters;
    for (int i = 0; i < 500; ++i) {
        const std::string code = random_room_code();
        ASSERT_TRUE(valid_room_code(code)) << code;
        seen.insert(code);
        letters.insert(code.begin(), code.end());
    }
    EXPECT_GT(seen.size(), 495u);
    EXPECT_EQ(letters.size(), RELAY_CODE_ALPHABET.size());  // every character turns up
}

TEST(RelayProtocol, FramesCarryTheirLengthBigEndian) {
    // The lengths cross byte boundaries: 255 fills the last prefix byte, 256 carries into the one
    // before it, 65536 into the next.
    for (std::size_t n : {std::size_t{1}, std::size_t{255}, std::size_t{256}, std::size_t{65536},
                          std::size_t{1000000}}) {
        const std::string frame = relay_frame(std::string(n, 'a'));
        ASSERT_EQ(frame.size(), n + RELAY_PREFIX_BYTES);
        EXPECT_EQ(frame_body_length(frame.data()), n);
    }
    // 0x0f * 65536 + 0x42 * 256 + 0x40 = 983040 + 16896 + 64 = 1000000. The leading zero byte
    // belongs to the number and does not end the input.
    EXPECT_EQ(frame_body_length("\x00\x0f\x42\x40"), 1000000u);
    // Bytes with the high bit set must still give 4294967295, not a negative value.
    EXPECT_EQ(frame_body_length("\xff\xff\xff\xff"), 0xffffffffu);
    // Compared as text, so key order and spacing count as well.
    EXPECT_EQ(relay_error_frame("no such room").substr(RELAY_PREFIX_BYTES),
              R"({"error":"no such room","relay":"error"})");
    EXPECT_EQ(room_opened_frame("K7M2QX").substr(RELAY_PREFIX_BYTES), R"({"relay":"room","room":"K7M2QX"})");
}

}  // namespace
