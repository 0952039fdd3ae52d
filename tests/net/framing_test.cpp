// Frames on a real loopback connection: the prefix, the compact ASCII body,
// splits, read time-outs, the size limit and bodies that do not decode.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net_test_util.h"

using nlohmann::json;

namespace {

// Parsing the frame back would hide extra spaces or raw UTF-8, so it is compared byte for byte
// with text written out by hand.
TEST(Framing, FrameIsBigEndianLengthThenCompactAsciiJson) {
    json msg = {{"type", "sprites"}, {"name", "Zo\xC3\xAB \xE2\x9C\x93"}, {"n", {1, 2.5, true, nullptr}}};
    const std::string frame = encode_frame(msg);
    const std::string body = R"({"n":[1,2.5,true,null],"name":"Zo\u00eb \u2713","type":"sprites"})";
    EXPECT_EQ(frame, prefix_of(static_cast<std::uint32_t>(body.size())) + body);
    // The check starts after the four prefix bytes, which are binary and may be 0x80 or above.
    for (char c : frame.substr(4)) EXPECT_LT(static_cast<unsigned char>(c), 0x80);

    // A length that needs all four bytes, most significant first.
    const std::string big = encode_frame(json{{"type", "x"}, {"pad", std::string(0x012345, 'a')}});
    // The 0x12345 letters plus 21 bytes of JSON around them make 0x1235A, so the prefix is 00 01
    // 23 5A.
    const std::uint32_t n = static_cast<std::uint32_t>(big.size() - 4);
    EXPECT_EQ(big.substr(0, 4), prefix_of(n));
    // Checked by plain shifting too, so that a wrong order shared by encode_frame and prefix_of
    // would show: least significant byte first would put 0x23 here instead of 0x01.
    EXPECT_EQ(static_cast<unsigned char>(big[1]), (n >> 16) & 0xFF);
}

// By default nlohmann's dump() throws on invalid UTF-8, so the encoder has to substitute, or one
// bad byte in a name would stop the whole message.
TEST(Framing, TextThatIsNotUtf8IsStillSent) {
    json msg = {{"type", "sprites"}, {"name", std::string("bad\xFF")}};
    auto p = make_loopback_pair();
    ASSERT_TRUE(send_msg(*p.near, msg));
    p.far->set_read_timeout(2.0);
    RecvResult r = recv_msg(*p.far);
    ASSERT_TRUE(r.is_message());
    // EF BF BD is U+FFFD, the replacement character, in the place of FF.
    EXPECT_EQ(r.message["name"], "bad\xEF\xBF\xBD");
}

TEST(Framing, RoundTripKeepsEveryKindOfValue) {
    auto p = make_loopback_pair();
    p.far->set_read_timeout(2.0);
    // The big integer needs more than 32 bits, the fraction compares equal only if enough digits
    // are printed, and the empty object, array and string must not turn into null.
    json msg = {{"type", "party_start"},
                {"text", "\xE2\x9C\x93 Host started the game!"},
                {"mode", 4},
                {"f", -1.5707963267948966},
                {"big", 123456789012345LL},
                {"list", json::array({json::object(), json::array(), "", false})}};
    ASSERT_TRUE(send_msg(*p.near, msg));
    RecvResult r = recv_msg(*p.far);
    ASSERT_TRUE(r.is_message());
    EXPECT_EQ(r.message, msg);
}

// The sender writes `frame` in pieces cut at `cuts`, pausing `pause` seconds at each.
void send_in_pieces(TcpSocket& s, const std::string& frame, const std::vector<std::size_t>& cuts, double pause) {
    // The cuts must rise and stay inside the frame, since c - at is unsigned. Cut {2} on a 10-byte
    // frame writes 2 bytes, sleeps, then writes the other 8.
    std::size_t at = 0;
    for (std::size_t c : cuts) {
        write_raw(s, frame.substr(at, c - at));
        at = c;
        sleep_s(pause);
    }
    write_raw(s, frame.substr(at));
}

TEST(Framing, FrameSplitAtEveryByteBoundaryIsReassembled) {
    auto p = make_loopback_pair();
    p.far->set_read_timeout(2.0);
    const json msg = {{"type", "input"}, {"dx", -1}, {"dy", 0.5}, {"f", 3.14}, {"sh", true}};
    const std::string frame = encode_frame(msg);
    // From 1 to size - 1, so neither piece is empty. All rounds share one connection: a reader
    // that took a byte too many or too few would spoil the next round.
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        std::thread writer([&] { send_in_pieces(*p.near, frame, {cut}, 0.002); });
        RecvResult r = recv_msg(*p.far);
        // Joined before the assertions: a failed ASSERT returns at once, and destroying a thread
        // that is still joinable ends the process.
        writer.join();
        ASSERT_TRUE(r.is_message()) << "cut at " << cut;
        ASSERT_EQ(r.message, msg) << "cut at " << cut;
    }
    // And one byte at a time.
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < frame.size(); ++i) every.push_back(i);
    std::thread writer([&] { send_in_pieces(*p.near, frame, every, 0.001); });
    RecvResult r = recv_msg(*p.far);
    writer.join();
    ASSERT_TRUE(r.is_message());
    EXPECT_EQ(r.message, msg);
}

TEST(Framing, TimeOutBeforeAFrameIsReportedButInsideOneIsWaitedOut) {
    auto p = make_loopback_pair();
    p.far->set_read_timeout(0.1);
    EXPECT_TRUE(recv_msg(*p.far).is_timeout());

    const json msg = {{"type", "state"}, {"p0", {{"x", 1.5}}}, {"bots", json::array()}};
    const std::string frame = encode_frame(msg);
    // Inside the prefix, right after it, and inside the body; each pause spans
    // several read time-outs.
    for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, frame.size() - 3}) {
        // A pause of 0.35 s outlasts the 0.1 s time-out about three times. Giving up in mid-frame
        // would drop the bytes already read and leave the stream out of step.
        std::thread writer([&] { send_in_pieces(*p.near, frame, {cut}, 0.35); });
        RecvResult r = recv_msg(*p.far);
        writer.join();
        ASSERT_TRUE(r.is_message()) << "cut at " << cut;
        EXPECT_EQ(r.message, msg) << "cut at " << cut;
    }
    // With the line idle the time-out is reported again, which also shows that no byte of the
    // earlier frames was left over.
    EXPECT_TRUE(recv_msg(*p.far).is_timeout());
}

TEST(Framing, BodiesUpToOneMillionBytesAreTakenLongerOnesRefused) {
    auto p = make_loopback_pair();
    p.far->set_read_timeout(2.0);
    const std::string body = padded_body("sprites", MAX_MESSAGE_BYTES);
    // Pins the number itself, since the rest of the test would follow the constant wherever it
    // moved.
    ASSERT_EQ(body.size(), 1000000u);
    // A million bytes may not fit in the socket buffers, so writing them on the reading thread
    // could block for good.
    std::thread writer([&] { write_raw(*p.near, raw_frame(body)); });
    RecvResult r = recv_msg(*p.far);
    writer.join();
    ASSERT_TRUE(r.is_message());
    EXPECT_EQ(r.message.dump(), body);

    // The prefix alone settles it: the body is never waited for.
    write_raw(*p.near, prefix_of(MAX_MESSAGE_BYTES + 1));
    EXPECT_TRUE(recv_msg(*p.far).is_failure());
    // A fresh pair, because the first connection has had a frame refused and is no longer at a
    // known frame boundary.
    auto q = make_loopback_pair();
    q.far->set_read_timeout(2.0);
    // Read as a signed 32-bit number this length is -1, which would slip under a plain "greater
    // than the limit" check.
    write_raw(*q.near, prefix_of(0xFFFFFFFFu));
    EXPECT_TRUE(recv_msg(*q.far).is_failure());
}

TEST(Framing, SenderNeverWritesWhatTheReceiverMustRefuse) {
    auto p = make_loopback_pair();
    // Kept short because the first read below is meant to run out; it is raised to 2 s before the
    // large frame is read.
    p.far->set_read_timeout(0.3);
    const json over = json::parse(padded_body("sprites", MAX_MESSAGE_BYTES + 1));
    EXPECT_FALSE(frame_fits(encode_frame(over)));
    EXPECT_FALSE(send_msg(*p.near, over));
    EXPECT_TRUE(recv_msg(*p.far).is_timeout()) << "not a byte of it was written";
    // The connection is untouched and the limit itself still goes.
    const json at_limit = json::parse(padded_body("sprites", MAX_MESSAGE_BYTES));
    EXPECT_TRUE(frame_fits(encode_frame(at_limit)));
    // EXPECT is used in the thread because ASSERT would return from the lambda and not from the
    // test.
    std::thread writer([&] { EXPECT_TRUE(send_msg(*p.near, at_limit)); });
    p.far->set_read_timeout(2.0);
    RecvResult r = recv_msg(*p.far);
    writer.join();
    ASSERT_TRUE(r.is_message());
    EXPECT_EQ(r.message, at_limit);
}

TEST(Framing, BodiesThatDoNotDecodeAreFailures) {
    // One level over the limit here and exactly at the limit in ok_deep, so the two cases pin the
    // boundary from both sides.
    std::string deep(MAX_MESSAGE_DEPTH + 1, '[');
    deep += std::string(MAX_MESSAGE_DEPTH + 1, ']');
    std::string ok_deep(MAX_MESSAGE_DEPTH, '[');
    ok_deep += std::string(MAX_MESSAGE_DEPTH, ']');
    const struct {
        std::string body;
        bool decodes;
    } cases[] = {
        {"", false},
        {"not json at all", false},
        {"{\"type\":", false},
        {"{\"type\":\"x\"} trailing", false},
        {"\"bad utf8 \xFF\"", false},
        {"\"lone surrogate \\udc00\"", false},
        {"{\"type\":\"\xC3\xA9\"}", true},  // UTF-8 inside a string is fine
        {"\xC3\xA9", false},                  // but not as a value
        {deep, false},
        {std::string(200000, '{'), false},
        {ok_deep, true},
        {"[1,2,3]", true},  // valid JSON that is not a message: the peer drops it
        {"null", true},
        {"{\"k\":\"[[[[[[[[\"}", true},  // brackets inside strings do not nest
    };
    // One connection carries all the cases, so a body that fails to decode must still be read to
    // its end; otherwise the next case would not start at a prefix.
    auto p = make_loopback_pair();
    p.far->set_read_timeout(2.0);
    for (const auto& c : cases) {
        std::thread writer([&] { write_raw(*p.near, raw_frame(c.body)); });
        RecvResult r = recv_msg(*p.far);
        writer.join();
        EXPECT_EQ(r.is_message(), c.decodes) << c.body.substr(0, 40);
        EXPECT_FALSE(r.is_timeout());
    }
}

TEST(Framing, ConnectionClosedPartWayIsAFailure) {
    const std::string frame = encode_frame(json{{"type", "ready"}});
    // Closed before any byte, inside the prefix, right after it, and one byte short of a whole
    // frame.
    for (std::size_t keep : {std::size_t{0}, std::size_t{2}, std::size_t{4}, frame.size() - 1}) {
        auto p = make_loopback_pair();
        p.far->set_read_timeout(0.1);
        write_raw(*p.near, frame.substr(0, keep));
        std::thread closer([&] {
            sleep_s(0.3);
            p.near->shutdown();
        });
        // Once a frame has begun, the 0.1 s time-outs are waited out and the call returns when the
        // other side shuts down at 0.3 s.
        RecvResult r = recv_msg(*p.far);
        // Before a frame begins the reader may first see its time-out.
        while (keep == 0 && r.is_timeout()) r = recv_msg(*p.far);
        closer.join();
        EXPECT_TRUE(r.is_failure()) << "closed after " << keep << " bytes";
    }
}

TEST(Framing, SendingToAClosedConnectionFailsQuietly) {
    auto p = make_loopback_pair();
    p.far.reset();  // the other side closes
    const json big = {{"type", "x"}, {"pad", std::string(200000, 'a')}};
    bool failed = false;
    // The first sends may succeed because the kernel just buffers them; the failure shows after
    // the peer's reset has come back. Getting past the loop also means that no SIGPIPE ended the
    // process.
    for (int i = 0; i < 50 && !failed; ++i) failed = !send_msg(*p.near, big);
    EXPECT_TRUE(failed);
}

}  // namespace
