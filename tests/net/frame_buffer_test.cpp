// Frames cut out of bytes that arrive in pieces of any size, with the
// receiver's limits.
#include <gtest/gtest.h>

#include "net/frame_buffer.h"
#include "net_test_util.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

TEST(FrameBuffer, FramesComeOutWholeHoweverTheBytesArrive) {
    const std::string stream = encode_frame({{"type", "a"}}) + encode_frame({{"type", "b"}, {"pad", std::string(5000, 'x')}}) +
                               encode_frame({{"type", "c"}});
    // Pieces of 1 and 3 bytes split even the four-byte length prefix, 4096 cuts inside the
    // 5000-character pad, and the last size hands over all three frames in one add.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}, stream.size()}) {
        SCOPED_TRACE(piece);
        FrameBuffer in;
        std::vector<std::string> got;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            in.add(std::string_view(stream).substr(at, piece));
            // One add may complete several frames or none, so next() is drained until it reports a
            // timeout, which here means that no whole frame is left.
            for (RecvResult r = in.next(); !r.is_timeout(); r = in.next()) {
                ASSERT_TRUE(r.is_message());
                got.push_back(r.message.value("type", ""));
            }
        }
        EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(in.buffered(), 0u);
    }
}

TEST(FrameBuffer, BrokenStreamsEndAndStayEnded) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Built from single characters because a plain literal would end at its leading zero byte. The
    // prefix is big-endian: 0x000F4241 is 1000001.
    const std::string too_long{'\x00', '\x0f', '\x42', '\x41'};  // 1000001 bytes announced
    for (const Case& c : {Case{"a length over the limit", too_long}, Case{"a body that is not JSON", raw_frame("{nope")},
                          Case{"an empty body", raw_frame("")}}) {
        SCOPED_TRACE(c.what);
        FrameBuffer in;
        in.add(c.bytes);
        EXPECT_TRUE(in.next().is_failure());
        // A well-formed frame after the bad one must not revive the stream.
        in.add(encode_frame({{"type", "a"}}));
        EXPECT_TRUE(in.next().is_failure());
    }
}

TEST(FrameBuffer, AFrameBegunAndNotFinishedInTimeEndsTheStream) {
    const auto t0 = Clock::now();
    const std::string frame = encode_frame({{"type", "slow"}});
    FrameBuffer in;
    // Five bytes are the whole prefix and one byte of the body. Passing the times in lets the test
    // cross the limit, somewhere between 9 and 11 seconds, without sleeping.
    in.add(std::string_view(frame).substr(0, 5), t0);
    EXPECT_TRUE(in.next(t0 + std::chrono::seconds(9)).is_timeout());
    EXPECT_TRUE(in.next(t0 + std::chrono::seconds(11)).is_failure());

    FrameBuffer quiet;  // nothing begun: silence alone is no fault here
    EXPECT_TRUE(quiet.next(t0 + std::chrono::hours(1)).is_timeout());
}

}  // namespace
