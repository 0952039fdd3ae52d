// The session's picture shrinker on real PNG text, and the peer options that
// carry it.
#include <gtest/gtest.h>

#include <string>

#include "match/picture_shrink.h"
#include "platform/surface.h"
#include "storage/sprite_codec.h"

namespace {

// A red picture with one blue row at half height. If encoding fails, the check is recorded here
// and an empty text is returned, so the caller's own checks fail next.
std::string picture(int w, int h) {
    SurfacePtr s = make_filled_surface(w, h, Color(200, 40, 40));
    for (int x = 0; x < w; ++x) set_pixel(s.get(), x, h / 2, Color(0, 0, 255));
    auto b64 = surface_to_b64(s.get());
    EXPECT_TRUE(b64);
    return b64.value_or("");
}

// Text that can't be decoded gives (-1, -1), which matches no real size, so a comparison fails
// plainly instead of reading a null surface.
std::pair<int, int> size_of(const std::string& b64) {
    SurfacePtr s = b64_to_surface(b64);
    return s ? std::pair<int, int>(s->w, s->h) : std::pair<int, int>(-1, -1);
}

TEST(PictureShrink, ScalesBothSidesAndKeepsAtLeastAPixel) {
    const std::string pic = picture(120, 80);
    auto half = shrink_b64_picture(pic, 0.5);
    ASSERT_TRUE(half);
    EXPECT_EQ(size_of(*half), (std::pair<int, int>(60, 40)));
    EXPECT_LT(half->size(), pic.size());
    // Smooth scaling keeps the colours of the picture.
    SurfacePtr s = b64_to_surface(*half);
    // Pixel (5, 5) of the half-size picture comes from around (10, 10) of the original, far from
    // the blue row at y 40, so the red must come through exactly.
    EXPECT_EQ(get_pixel(s.get(), 5, 5), Color(200, 40, 40));
    // 120 * 0.0001 is 0.012 and 80 * 0.0001 is 0.008: both sides fall below one pixel and are held
    // at 1.
    auto tiny = shrink_b64_picture(pic, 0.0001);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(size_of(*tiny), (std::pair<int, int>(1, 1)));
    // Never made larger.
    auto same = shrink_b64_picture(pic, 3.0);
    ASSERT_TRUE(same);
    EXPECT_EQ(size_of(*same), (std::pair<int, int>(120, 80)));
}

TEST(PictureShrink, WhatIsNotAPictureGivesNothing) {
    const std::string pic = picture(10, 10);
    for (const std::string& text : {std::string(""), std::string("not base64 png"), std::string("iVBORw0KGgo="),
                                    pic.substr(0, pic.size() / 2)})
        EXPECT_FALSE(shrink_b64_picture(text, 0.5)) << text;
    EXPECT_FALSE(shrink_b64_picture(pic, 0.0));
    EXPECT_FALSE(shrink_b64_picture(pic, -1.0));
}

TEST(PictureShrink, SessionPeerOptionsCarryTheShrinker) {
    PeerOptions o = session_peer_options();
    EXPECT_EQ(o.port, NET_PORT);
    ASSERT_TRUE(o.shrink_picture);
    auto half = o.shrink_picture(picture(40, 40), 0.5);
    ASSERT_TRUE(half);
    EXPECT_EQ(size_of(*half), (std::pair<int, int>(20, 20)));
    // A port passed in replaces the default NET_PORT, and 0 is kept as given.
    EXPECT_EQ(session_peer_options(0).port, 0);
}

}  // namespace
