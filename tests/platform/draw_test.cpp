#include <gtest/gtest.h>

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/surface.h"

namespace {
const Color INK{35, 35, 45};
const Color PAPER{255, 255, 255};

SurfacePtr paper(int w = 100, int h = 100) { return make_filled_surface(w, h, PAPER); }
}  // namespace

TEST(Draw, LineHasTheRequestedWidth) {
    for (int width : {1, 3, 6}) {
        SurfacePtr s = paper();
        draw_line(s.get(), INK, Vec2{10, 50}, Vec2{90, 50}, width);
        int ink = 0;
        // Counts ink down the single column x = 50, each match adding 1. An even width cannot be
        // centred on a pixel row, hence the tolerance of one.
        for (int y = 40; y < 60; ++y) ink += get_pixel(s.get(), 50, y) == INK;
        EXPECT_NEAR(ink, width, 1) << "width " << width;
        // The line starts at x = 10, so even the widest one may not reach 5 pixels past its end.
        EXPECT_EQ(get_pixel(s.get(), 5, 50), PAPER);
    }
}

TEST(Draw, CircleFilledAndRing) {
    SurfacePtr s = paper();
    draw_circle(s.get(), INK, Vec2{50, 50}, 20);
    EXPECT_EQ(get_pixel(s.get(), 50, 50), INK);
    // 18 pixels above the centre is inside the radius of 20; the next point, 25 above, is outside.
    EXPECT_EQ(get_pixel(s.get(), 50, 32), INK);
    EXPECT_EQ(get_pixel(s.get(), 50, 25), PAPER);

    SurfacePtr r = paper();
    // A width of 3 grows inward from the radius, so the band covers distances of about 17 to 20.
    // The points checked below lie 19 from the centre.
    draw_circle(r.get(), INK, Vec2{50, 50}, 20, 3);
    EXPECT_EQ(get_pixel(r.get(), 50, 50), PAPER) << "a ring is hollow";
    EXPECT_EQ(get_pixel(r.get(), 50, 31), INK);
    EXPECT_EQ(get_pixel(r.get(), 69, 50), INK);
    // The band is solid: no gaps along a diagonal through it.
    bool hit = false;
    // Integer steps of 7/10 approximate the diagonal: d = 19 gives an offset of 13 on both axes,
    // about 18.4 from the centre and so inside the band.
    for (int d = 0; d < 30; ++d) hit |= get_pixel(r.get(), 50 + d * 7 / 10, 50 + d * 7 / 10) == INK;
    EXPECT_TRUE(hit);
}

TEST(Draw, EllipsePolygonAndRoundedRect) {
    SurfacePtr s = paper(200, 100);
    draw_ellipse(s.get(), INK, Rect{10, 30, 80, 40});
    EXPECT_EQ(get_pixel(s.get(), 50, 50), INK);
    // The centre is (50, 50) with half-axes 40 and 20, so this point gives (38/40)² + (18/20)² =
    // 1.71, above the 1 that marks the edge.
    EXPECT_EQ(get_pixel(s.get(), 12, 32), PAPER) << "corner of the box is outside the ellipse";

    draw_polygon(s.get(), INK, {{120, 10}, {190, 10}, {155, 60}});
    EXPECT_EQ(get_pixel(s.get(), 155, 20), INK);
    // At y = 55 the triangle has narrowed to about 3.5 pixels either side of x = 155.
    EXPECT_EQ(get_pixel(s.get(), 125, 55), PAPER);

    SurfacePtr r = paper();
    // Width 0 means filled, and 12 is the corner radius. The left edge is straight at y = 50, well
    // clear of the rounding, so (10, 50) is ink while the corner (10, 10) stays paper.
    draw_rect(r.get(), INK, Rect{10, 10, 80, 80}, 0, 12);
    EXPECT_EQ(get_pixel(r.get(), 50, 50), INK);
    EXPECT_EQ(get_pixel(r.get(), 10, 50), INK);
    EXPECT_EQ(get_pixel(r.get(), 10, 10), PAPER) << "rounded corner";
    EXPECT_EQ(get_pixel(r.get(), 90, 50), PAPER) << "right edge is exclusive";
}

TEST(Draw, TranslucentColourBlendsAndOpaqueReplaces) {
    SurfacePtr s = paper();
    draw_rect(s.get(), Color(0, 0, 0, 128), Rect{0, 0, 50, 50});
    Color c = get_pixel(s.get(), 10, 10);
    // Black at alpha 128 leaves 255 x (1 - 128/255) = 127 of the white, and the paper itself stays
    // opaque.
    EXPECT_NEAR(c.r, 127, 2);
    EXPECT_EQ(c.a, 255);

    SurfacePtr layer = make_surface(20, 20);  // transparent layer
    draw_circle(layer.get(), Color(255, 0, 0), Vec2{10, 10}, 5);
    EXPECT_EQ(get_pixel(layer.get(), 10, 10), Color(255, 0, 0));
    EXPECT_EQ(get_pixel(layer.get(), 1, 1).a, 0);
    // The last argument fades the whole layer. The circle's centre (10, 10) lands on (70, 70),
    // where red over white keeps red at 255 and halves green to about 127.
    blit(s.get(), layer.get(), 60, 60, 128);
    Color b = get_pixel(s.get(), 70, 70);
    EXPECT_GT(b.r, 250);
    EXPECT_NEAR(b.g, 127, 3);
}

TEST(Draw, TranslucentShapesKeepTheirColourOverTransparentPixels) {
    // A half-transparent red circle on an empty layer is red at half opacity,
    // not a darkened red, and laying that layer over white gives pink.
    SurfacePtr layer = make_surface(40, 40);
    draw_circle(layer.get(), Color(255, 0, 0, 128), Vec2{20, 20}, 10);
    Color c = get_pixel(layer.get(), 20, 20);
    // Mixing with the empty pixel's black would give a red of about 128. The source colour has to
    // be weighted by the resulting alpha instead.
    EXPECT_EQ(c, Color(255, 0, 0, 128));
    SurfacePtr s = paper(40, 40);
    blit(s.get(), layer.get(), 0, 0);
    Color p = get_pixel(s.get(), 20, 20);
    EXPECT_EQ(p.r, 255);
    EXPECT_NEAR(p.g, 127, 2);

    // A half-transparent rectangle over a translucent one: alpha and colour mix properly.
    SurfacePtr l2 = make_surface(10, 10);
    fill(l2.get(), Color(0, 0, 255, 128));
    draw_rect(l2.get(), Color(255, 0, 0, 128), Rect{0, 0, 10, 10});
    Color m = get_pixel(l2.get(), 5, 5);
    // Alpha is 128 + 128 x 127/255, about 191. Red supplies 128 of that and blue the remaining 64,
    // so the colours come out near 255 x 128/191 = 170 and 255 x 64/191 = 85.
    EXPECT_NEAR(m.a, 191, 2);
    EXPECT_NEAR(m.r, 170, 3);
    EXPECT_NEAR(m.b, 85, 3);
}

TEST(Draw, ATranslucentPolylineIsBlendedOnceWhereItsSegmentsOverlap) {
    SurfacePtr s = paper();
    // Two segments meeting at (50, 50) with a round joint: the joint is not darker.
    draw_lines(s.get(), Color(0, 0, 0, 128), {{10, 50}, {50, 50}, {50, 90}}, 6);
    Color joint = get_pixel(s.get(), 50, 50);
    Color middle = get_pixel(s.get(), 30, 50);
    // Blending the segments one after the other would take the joint from 255 to 127 and then to
    // about 63, while the middle of a segment stayed at 127.
    EXPECT_EQ(joint, middle);
    EXPECT_NEAR(middle.r, 127, 2);
}

TEST(Surface, ScalingRotationAndFlip) {
    SurfacePtr src = make_filled_surface(40, 20, Color(0, 0, 255));
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y) set_pixel(src.get(), x, y, Color(255, 0, 0));  // left half red

    // The source is 40 x 20, so a 4 x 2 result has two red columns followed by two blue ones.
    SurfacePtr near = scale_nearest(src.get(), 4, 2);
    EXPECT_EQ(get_pixel(near.get(), 0, 0), Color(255, 0, 0));
    EXPECT_EQ(get_pixel(near.get(), 3, 1), Color(0, 0, 255));

    SurfacePtr half = smooth_scale(src.get(), 2, 1);  // area average keeps the halves pure
    EXPECT_EQ(get_pixel(half.get(), 0, 0), Color(255, 0, 0));
    EXPECT_EQ(get_pixel(half.get(), 1, 0), Color(0, 0, 255));

    SurfacePtr rot = rotate(src.get(), 90);
    EXPECT_EQ(rot->w, 20);
    EXPECT_EQ(rot->h, 40);
    // Counter-clockwise: the left (red) half ends at the bottom.
    EXPECT_EQ(get_pixel(rot.get(), 10, 39), Color(255, 0, 0));
    // The right (blue) half ends at the top, which tells a counter-clockwise turn from a clockwise
    // one.
    EXPECT_EQ(get_pixel(rot.get(), 10, 0), Color(0, 0, 255));
    SurfacePtr tilted = rotate(src.get(), 30);
    // The surface grows to hold the tilted picture: 40 cos 30° + 20 sin 30° is about 44.6 wide.
    EXPECT_GT(tilted->w, 40);
    EXPECT_EQ(get_pixel(tilted.get(), 0, 0).a, 0) << "new corners are transparent";

    SurfacePtr flip = flip_horizontal(src.get());
    EXPECT_EQ(get_pixel(flip.get(), 0, 0), Color(0, 0, 255));
    EXPECT_EQ(get_pixel(flip.get(), 39, 0), Color(255, 0, 0));
}

TEST(Surface, SmoothScaleDoesNotBleedTransparentColour) {
    // Transparent black next to opaque white must not darken the white edge.
    SurfacePtr src = make_surface(4, 1);
    set_pixel(src.get(), 2, 0, Color(255, 255, 255));
    set_pixel(src.get(), 3, 0, Color(255, 255, 255));
    // Halving the width puts source pixels 0 and 1 in the left result and 2 and 3 in the right, so
    // no white may reach the left one either.
    SurfacePtr out = smooth_scale(src.get(), 2, 1);
    Color right = get_pixel(out.get(), 1, 0);
    EXPECT_EQ(right, Color(255, 255, 255));
    Color left = get_pixel(out.get(), 0, 0);
    EXPECT_EQ(left.a, 0);
}

TEST(Fonts, ArialResolvesAndIsCachedPerStyle) {
    EXPECT_FALSE(resolve_font_file("arial", false, false).empty());
    TTF_Font* regular = get_font(TextStyle{20});
    ASSERT_NE(regular, nullptr);
    // Equal pointers show that the second call reused the font. Size and boldness are both part of
    // what tells cached fonts apart, as the next two checks show.
    EXPECT_EQ(regular, get_font(TextStyle{20}));
    EXPECT_NE(regular, get_font(TextStyle{20, true}));
    EXPECT_NE(regular, get_font(TextStyle{24}));

    Point plain = text_size("Inkclash", TextStyle{20});
    Point bold = text_size("Inkclash", TextStyle{20, true});
    EXPECT_GT(plain.x, 40);
    EXPECT_GT(bold.x, plain.x);
    // An unknown family still gives a usable font (the fallback).
    EXPECT_NE(get_font(TextStyle{16, false, false, "no-such-font-family"}), nullptr);
}

TEST(Fonts, TextIsDrawnInItsColourWhereItSays) {
    SurfacePtr s = paper(200, 60);
    Rect r = draw_text(s.get(), "HELLO", TextStyle{30, true}, INK, 20, 10);
    EXPECT_EQ(r.x, 20);
    int ink = 0, outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            Color c = get_pixel(s.get(), x, y);
            // Counts exact ink only, so the softened edges of the glyphs are ignored. The
            // conditional picks which of the two counters to raise, by whether the pixel lies in
            // the rectangle draw_text returned.
            if (c == INK) (r.contains(x, y) ? ink : outside)++;
        }
    EXPECT_GT(ink, 50);
    EXPECT_EQ(outside, 0);
    // Empty text draws nothing but still has a height.
    EXPECT_GT(text_size("", TextStyle{30}).y, 0);
    // Empty text still yields a real surface rather than null, with a readable, transparent first
    // pixel.
    SurfacePtr empty = render_text("", TextStyle{30}, INK);
    ASSERT_TRUE(empty);
    EXPECT_EQ(get_pixel(empty.get(), 0, 0).a, 0);
}

TEST(Fonts, FitTextKeepsWhatFitsAndShortensTheRestWithinTheWidth) {
    const TextStyle style{16};
    EXPECT_EQ(fit_text("Ada", style, 200), "Ada");
    EXPECT_EQ(fit_text("", style, 10), "");
    const struct {
        std::string text;
        int width;
    } cases[] = {
        {std::string(60, 'W'), 120},
        {std::string(999000, 'x'), 300},               // a hostile length: only a prefix is ever measured
        {"Zoë " + std::string(40, 'e') + "üüü", 90},    // characters of two bytes are never cut in two
        {"ëëëëëëëëëëëëëëëëëëëëëëëë", 40},
        {std::string(20, 'W'), 5},                      // narrower than the mark itself
    };
    for (const auto& c : cases) {
        const std::string fitted = fit_text(c.text, style, c.width);
        ASSERT_GE(fitted.size(), 3u);
        EXPECT_EQ(fitted.substr(fitted.size() - 3), "...") << c.width;
        if (c.width >= text_size("...", style).x) {
            EXPECT_LE(text_size(fitted, style).x, c.width) << c.width;
        }
        EXPECT_EQ(c.text.compare(0, fitted.size() - 3, fitted, 0, fitted.size() - 3), 0) << "a prefix of the text";
        // The kept part ends on a whole character: its last byte is not the lead byte of ë or ü.
        if (fitted.size() > 3) {
            EXPECT_NE(static_cast<unsigned char>(fitted[fitted.size() - 4]), 0xC3) << "no half of ë or ü";
        }
    }
}
