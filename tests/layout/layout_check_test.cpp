// The layout check itself: on real text drawn onto a surface it finds a planted
// overlap, a text past the edge, a text across a panel's outline and a
// character no font has; it lets clean layouts, shadows and covered texts pass.
// And the fallback font draws what the game's font lacks.
#include <gtest/gtest.h>

#include <functional>

#include "layout_check.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/layout_recorder.h"
#include "platform/surface.h"
#include "render/drawn_rect.h"

namespace {

const TextStyle STYLE{20};
const Color INK{20, 20, 20};

// An empty `expected` means the drawing must yield no fault at all. A filled one means it must
// yield exactly one fault line, which holds every listed piece.
struct CheckCase {
    const char* name;
    std::function<void(SDL_Surface*)> draw;
    std::vector<std::string> expected;  // a piece of each fault line, in order
};

// Runs one drawing through the real recorder and then the rules. The record is taken before the
// recorder stops. The surface lives until the function returns, so the surface pointers in the
// record, which the rules compare, stay distinct and valid. The screen name "test" becomes the
// "test: " prefix of every line.
std::vector<std::string> faults_of(const std::function<void(SDL_Surface*)>& draw) {
    SurfacePtr s = make_filled_surface(400, 300, Color{255, 255, 255});
    layout_recorder::start();
    draw(s.get());
    const LayoutRecord rec = layout_recorder::take();
    layout_recorder::stop();
    return layout_faults(rec, "test");
}

TEST(LayoutCheck, FindsEachKindOfFaultAndOnlyThose) {
    const std::vector<CheckCase> cases{
        {"apart", [](SDL_Surface* s) {
             draw_text(s, "Drawing: Projectile", STYLE, INK, 10, 10);
             draw_text(s, "Brush: 9px", STYLE, INK, 10, 40);
         }, {}},
        {"planted overlap", [](SDL_Surface* s) {
             // The second text starts at x 150, before the first one ends, and only 4 pixels
             // lower, so the shared area passes the two-pixel threshold. The fault names the text
             // drawn first, then the other.
             draw_text(s, "Drawing: Projectile", STYLE, INK, 10, 10);
             draw_text(s, "Brush: 9px", STYLE, INK, 150, 14);
         }, {"test: \"Drawing: Projectile\" (", "overlaps \"Brush: 9px\""}},
        {"past the right edge", [](SDL_Surface* s) { draw_text(s, "Trade centre", STYLE, INK, 350, 10); },
         {"\"Trade centre\"", "leaves its 400x300 surface"}},
        {"past the bottom", [](SDL_Surface* s) { draw_text_centered(s, "Kills: 3", STYLE, INK, 200, 298); },
         {"leaves its 400x300 surface"}},
        {"inside its panel", [](SDL_Surface* s) {
             draw_drawn_rect(s, INK, Rect{5, 5, 200, 40});
             draw_text(s, "Scripts", STYLE, INK, 15, 12);
         }, {}},
        {"across the panel's edge", [](SDL_Surface* s) {
             // The outline ends at y 45 and the text starts at y 35, so the text begins inside and
             // hangs out below. Lying wholly inside, as in the case before, is what makes a text
             // acceptable.
             draw_drawn_rect(s, INK, Rect{5, 5, 200, 40});
             draw_text(s, "the last row", STYLE, INK, 15, 35);
         }, {"\"the last row\"", "crosses the edge of the panel (5,5 200x40)"}},
        {"no font has it", [](SDL_Surface* s) { draw_text(s, "mark \xf4\x8f\xbf\xbd", STYLE, INK, 10, 10); },
         {"has characters no font can draw: \"\xf4\x8f\xbf\xbd\""}},
        {"a card out of its panel", [](SDL_Surface* s) {
             // The second panel begins inside the first but reaches down to y 160, while the first
             // ends at y 110. Neither contains the other, so it counts as a crossing, and the
             // later panel is named first.
             draw_drawn_rect(s, INK, Rect{10, 10, 300, 100});
             draw_drawn_rect(s, INK, Rect{30, 40, 100, 120});
         }, {"the panel (30,40 100x120) runs across the panel (10,10 300x100)"}},
        {"a panel past the bottom", [](SDL_Surface* s) { draw_drawn_rect(s, INK, Rect{10, 200, 300, 130}); },
         {"the panel (10,200 300x130) leaves its 400x300 surface"}},
        {"cards side by side in their panel", [](SDL_Surface* s) {
             // The two cards meet exactly at x 150 (20 + 130), which the slack for wobbling
             // outlines must accept. Both also lie wholly inside the outer panel, which is no
             // crossing either.
             draw_drawn_rect(s, INK, Rect{10, 10, 300, 200});
             draw_drawn_rect(s, INK, Rect{20, 20, 130, 100});
             draw_drawn_rect(s, INK, Rect{150, 20, 130, 100});
         }, {}},
        {"a fallback glyph", [](SDL_Surface* s) {
             draw_text(s, "\xe2\x9c\x93 Party started! Draw your character!", STYLE, INK, 10, 10);
         }, {}},
        {"a shadow", [](SDL_Surface* s) {
             // The same words 2 pixels apart each way fall within the 3-pixel allowance for
             // shadows. Different words at these positions would be a fault.
             draw_text(s, "GAME OVER", STYLE, Color{120, 120, 120}, 12, 12);
             draw_text(s, "GAME OVER", STYLE, INK, 10, 10);
         }, {}},
        {"a badge drawn over part of a tab", [](SDL_Surface* s) {
             // The box starts at x 40, right of where the text begins, so it hides only part of
             // the word. Had it covered the whole text, the text would have been dropped as hidden
             // and nothing reported.
             draw_text(s, "SHOP", STYLE, INK, 10, 10);
             draw_rect(s, Color{220, 230, 255}, Rect{40, 0, 200, 60}, 0, 10);
         }, {"\"SHOP\"", "is cut by the box (40,0 200x60) drawn over it"}},
        {"a text off its box", [](SDL_Surface* s) {
             // The same kind of clash in the other order: the box comes first and ends at x 60,
             // while the text starts at x 30 and runs on past it.
             draw_rect(s, Color{220, 230, 255}, Rect{0, 0, 60, 60});
             draw_text(s, "LOCAL", STYLE, INK, 30, 20);
         }, {"\"LOCAL\"", "runs off the box (0,0 60x60)"}},
        {"a card over a veiled screen", [](SDL_Surface* s) {
             // These two texts overlap on purpose. The solid card below starts at (50,50) and does
             // not hide them, so only the translucent full-surface veil keeps them from being
             // reported.
             draw_text(s, "Kills: 3", STYLE, INK, 10, 10);
             draw_text(s, "HP 100/100", STYLE, INK, 20, 15);
             draw_rect(s, Color{20, 20, 30, 160}, Rect{0, 0, 400, 300});
             draw_rect(s, Color{250, 250, 250}, Rect{50, 50, 300, 100});
             draw_text(s, "GAME PAUSED", STYLE, INK, 60, 60);
         }, {}},
        {"hidden under a card drawn later", [](SDL_Surface* s) {
             // No veil here: the solid box drawn later removes the first text from the check, so
             // the new text may sit at the very same place.
             draw_text(s, "Kills: 3", STYLE, INK, 10, 10);
             draw_rect(s, Color{250, 250, 250}, Rect{0, 0, 300, 100});
             draw_drawn_rect(s, INK, Rect{0, 0, 300, 100});
             draw_text(s, "GAME PAUSED", STYLE, INK, 10, 10);
         }, {}},
    };
    for (const CheckCase& c : cases) {
        const std::vector<std::string> faults = faults_of(c.draw);
        std::string all;
        for (const std::string& f : faults) all += f + "\n";
        // Clean cases end here, because the checks below read the first fault line.
        if (c.expected.empty()) {
            EXPECT_TRUE(faults.empty()) << c.name << ":\n" << all;
            continue;
        }
        // A count other than one ends the whole test, not just this case: with no fault there
        // would be no first line to search, and with several the drawing would break more than its
        // own rule.
        ASSERT_EQ(faults.size(), 1u) << c.name << ":\n" << all;
        for (const std::string& piece : c.expected) {
            EXPECT_NE(faults[0].find(piece), std::string::npos) << c.name << ": " << faults[0] << " lacks " << piece;
        }
    }
}

// The drawing falls between a stop and a start, so a record taken after that start must hold none
// of it. The explicit stop makes the result independent of the tests run before.
TEST(LayoutCheck, NothingIsNotedWhileNoCheckListens) {
    SurfacePtr s = make_filled_surface(100, 40, Color{255, 255, 255});
    layout_recorder::stop();
    draw_text(s.get(), "Menu", STYLE, INK, 0, 0);
    draw_drawn_rect(s.get(), INK, Rect{0, 0, 50, 20});
    layout_recorder::start();
    const LayoutRecord rec = layout_recorder::take();
    layout_recorder::stop();
    EXPECT_TRUE(rec.texts.empty());
    EXPECT_TRUE(rec.panels.empty());
    EXPECT_TRUE(rec.fills.empty());
}

// The check mark comes from the fallback font: drawn, it is neither the empty
// box the game's font shows for a glyph it lacks nor missing.
TEST(FallbackFont, DrawsTheCheckMarkTheMainFontLacks) {
    // The test means something only while the main font lacks this character. If the font gained
    // it, the fallback would no longer be exercised, so the test stops and asks for another one.
    TTF_Font* main = get_font(STYLE);
    ASSERT_NE(main, nullptr);
    ASSERT_FALSE(TTF_GlyphIsProvided32(main, 0x2713)) << "the game's font has the check mark: pick another character";
    // Reduces a rendered text to its size and a row-by-row mask of the pixels more than half
    // opaque. Comparing two results therefore compares shapes and ignores colour and faint edge
    // pixels.
    auto inked = [](const std::string& text) {
        SurfacePtr s = render_text(text, STYLE, INK);
        std::vector<bool> ink;
        for (int y = 0; y < s->h; ++y) {
            for (int x = 0; x < s->w; ++x) ink.push_back(get_pixel(s.get(), x, y).a > 128);
        }
        return std::make_pair(Point{s->w, s->h}, ink);
    };
    const auto check = inked("\xe2\x9c\x93");
    // The same character as in the "no font has it" case above, so this is what a missing glyph
    // looks like.
    const auto missing_box = inked("\xf4\x8f\xbf\xbd");
    EXPECT_NE(check, missing_box) << "the check mark is drawn as the missing-glyph box";
    // Mixed text keeps one baseline: the letters sit where they do alone.
    const Point mixed = text_size("\xe2\x9c\x93 Party", STYLE);
    // The leading space is kept so that the two strings differ by the check mark alone, and any
    // extra width must come from it.
    const Point plain = text_size(" Party", STYLE);
    EXPECT_GT(mixed.x, plain.x);
    EXPECT_GE(mixed.y, plain.y);
    // Measuring and rendering must agree on the width when two fonts are mixed, or positions
    // worked out from the measured size would not fit the drawn text.
    EXPECT_EQ(render_text("\xe2\x9c\x93 Party", STYLE, INK)->w, mixed.x);
}

}  // namespace
