/*
 * Paints the art slots of the built-in presets out of discs, lines, boxes and polygons, and puts
 * generated pictures into the same slots. A call to generate_ai_preset is apply_ai_images with no
 * results: each surface is cleared, then receives its decoded and scaled image or, failing that,
 * the drawing from draw_procedural_preset. That function wraps the surface in a Painter and picks
 * one painter by the preset's name; the painter then picks the slot by number. Shapes are laid
 * down back to front, so the order of the calls decides what stays visible. The flames of the
 * first fire slot come from game_random(), so that picture can differ between two paintings.
 */
#include "studio/procedural_preset.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "platform/game_random.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/surface.h"
#include "storage/sprite_codec.h"

namespace preset_art {

namespace {

struct Palette {
    Color main, acc, dark;
    // Set for STEALTH and MECH only. Their painters dereference it without a test, so emptying it
    // in either palette would be undefined behaviour; FIRE and PAPER must not be read this way.
    std::optional<Color> high;
};

const Palette FIRE{{255, 80, 20}, {255, 200, 0}, {180, 40, 0}, std::nullopt};
const Palette STEALTH{{60, 20, 100}, {180, 80, 255}, {20, 10, 40}, Color{220, 180, 255}};
const Palette PAPER{{240, 235, 210}, {200, 195, 170}, {40, 40, 40}, std::nullopt};
const Palette MECH{{40, 100, 180}, {100, 200, 255}, {20, 50, 100}, Color{200, 240, 255}};

// The drawing vocabulary, in whole pixels.
struct Painter {
    // Borrowed, not owned: the surface has to outlive the Painter. The sizes beside it are what
    // the painters take their proportions from, so they must match the surface.
    SDL_Surface* s;
    int w, h;

    // Thickness 0 asks for a filled shape; ring passes a real line thickness to the same call.
    void disc(int x, int y, int r, Color c) const { draw_circle(s, c, Vec2{double(x), double(y)}, r, 0); }
    void ring(int x, int y, int r, int t, Color c) const {
        draw_circle(s, c, Vec2{double(x), double(y)}, r, t);
    }
    void line(int x1, int y1, int x2, int y2, int t, Color c) const {
        draw_line(s, c, Vec2{double(x1), double(y1)}, Vec2{double(x2), double(y2)}, t);
    }
    void box(int x, int y, int bw, int bh, Color c, int radius = 0) const {
        draw_rect(s, c, Rect{x, y, bw, bh}, 0, radius);
    }
    void box_outline(int x, int y, int bw, int bh, int t, Color c, int radius = 0) const {
        draw_rect(s, c, Rect{x, y, bw, bh}, t, radius);
    }
    void ellipse(int x, int y, int bw, int bh, Color c) const { draw_ellipse(s, c, Rect{x, y, bw, bh}, 0); }
    // With the default outline of 0 the shape is filled. A bordered shape therefore takes two
    // calls with the same points, the fill first and the outline second, or the fill would cover
    // the inner half of the border.
    void polygon(const std::vector<Point>& pts, Color c, int outline = 0) const {
        std::vector<Vec2> v;
        for (Point p : pts) v.push_back(Vec2{double(p.x), double(p.y)});
        draw_polygon(s, c, v, outline);
    }
    // "PAPER" in the UI font, bold, centred on (cx, cy).
    void paper_text_centered(int size, int cx, int cy, Color c) const {
        draw_text_centered(s, "PAPER", TextStyle{size, true}, c, cx, cy);
    }
    // A point at `radius` from (cx, cy) at `deg` degrees, each coordinate truncated.
    static Point polar(int cx, int cy, int rx, int ry, double deg) {
        // Surface y grows downwards, so growing angles turn clockwise: around (50, 50) with both
        // radii 48, 0 degrees gives (98, 50) and 90 degrees gives (50, 98). Two radii let the
        // spokes follow a picture that is not square.
        double a = deg * std::numbers::pi / 180.0;
        return Point{static_cast<int>(cx + rx * std::cos(a)), static_cast<int>(cy + ry * std::sin(a))};
    }
};

// Puts `layer`, faded to `alpha`, over `dst` (same size) by the "over" rule,
// so a translucent colour keeps its hue where the picture is still transparent.
void blend_over(SDL_Surface* dst, SDL_Surface* layer, int alpha) {
    // Both sizes bound the loops, so a layer of another size is blended only where the two
    // overlap.
    for (int y = 0; y < dst->h && y < layer->h; ++y) {
        for (int x = 0; x < dst->w && x < layer->w; ++x) {
            Color s = get_pixel(layer, x, y);
            // The layer pixel's own alpha scaled by the fade: an opaque pixel at alpha 104 counts
            // as 104, a half transparent one (128) as 52.
            int a = s.a * alpha / 255;
            // Besides saving work, this keeps out_a at 1 or more, which the division in mix
            // depends on.
            if (a == 0) continue;
            Color d = get_pixel(dst, x, y);
            // What still shows of the picture below. Over an opaque pixel with a = 100 it is 155
            // and out_a is 255; over a fully transparent one it is 0, out_a is 100 and mix returns
            // the layer's colour unchanged.
            int under = d.a * (255 - a) / 255;
            int out_a = a + under;
            // Averages the two colours by their shares; adding half the divisor rounds to the
            // nearest value. With shares 100 and 155, 180 over 60 gives (18000 + 9300 + 127) / 255
            // = 107.
            auto mix = [&](int sc, int dc) { return (sc * a + dc * under + out_a / 2) / out_a; };
            set_pixel(dst, x, y, Color(mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), out_a));
        }
    }
}

// ---- Fire Brawler ----
void fire(const Painter& p, int i) {
    const Palette& P = FIRE;
    const int w = p.w, h = p.h;
    // Positions are whole-number fractions of w and h, while small details such as eyes and line
    // widths are fixed pixel counts, so they look relatively larger on a small picture.
    switch (i) {
        case 0: {
            // The body is a vertical gradient made of one-pixel lines. The loop takes h steps over
            // a band only h / 2 high, so neighbouring steps can share a row and the later colour
            // wins.
            for (int k = 0; k < h; ++k) {
                // Runs from 0 to just below 1. The caller's size check guarantees h is at least 1,
                // so the division is defined.
                double t = double(k) / h;
                // Multiplied before dividing, since (h / 2) / h alone would be 0. At h = 100 the
                // rows go from 25 (k = 0) to 74 (k = 99).
                int y = h / 4 + (k * (h / 2)) / h;
                auto mix = [t](int a, int b) { return static_cast<int>(a * (1 - t) + b * t); };
                Color c(mix(P.main.r, P.dark.r), mix(P.main.g, P.dark.g), mix(P.main.b, P.dark.b));
                p.line(w / 3, y, 2 * w / 3, y, 1, c);
            }
            p.disc(w / 2, h / 5, w / 6, P.acc);
            p.disc(w / 2 - 4, h / 5 - 2, 3, Color(255, 255, 200));
            p.disc(w / 2 + 4, h / 5 - 2, 3, Color(255, 255, 200));
            GameRandom& rng = game_random();
            // One flame every 4 pixels across the middle third: at w = 120, x runs from 40 to 76,
            // ten flames. Each takes two numbers from the generator, so the picture's width
            // decides how far its sequence advances.
            for (int x = w / 3; x < 2 * w / 3; x += 4) {
                int f = rng.randint(4, 12);
                int d = rng.randint(-3, 3);
                // The upper edge of the head disc drawn above, where the flames are rooted: for a
                // 120 x 120 picture 24 - 20 = 4.
                int top = h / 5 - w / 6;
                p.line(x, top, x + d, top - f, 2, P.acc);
            }
            p.line(w / 3, h / 2, w / 8, 3 * h / 5, 4, P.main);
            p.line(2 * w / 3, h / 2, 7 * w / 8, 3 * h / 5, 4, P.main);
            p.disc(w / 8, 3 * h / 5, 5, P.acc);
            p.disc(7 * w / 8, 3 * h / 5, 5, Color(255, 255, 100));
            p.line(w / 2 - 6, 3 * h / 4, w / 3, h - 4, 5, P.dark);
            p.line(w / 2 + 6, 3 * h / 4, 2 * w / 3, h - 4, 5, P.dark);
            break;
        }
        case 1:
            // Concentric discs from the largest to the smallest; in the reverse order the big one
            // would hide the rest.
            p.disc(w / 2, h / 2, w / 2 - 1, P.dark);
            p.disc(w / 2, h / 2, w / 3, P.main);
            p.disc(w / 2, h / 2, w / 5, P.acc);
            p.disc(w / 2, h / 2, w / 8, Color(255, 255, 200));
            break;
        case 2: {
            const int half = w / 2;
            // Rings two pixels thick every four pixels, leaving gaps between them. The lower limit
            // of 1 also means a picture one pixel wide, where half is 0, never reaches the
            // division below.
            for (int r = half; r >= 1; r -= 4) {
                // Green falls towards the centre, turning orange into red: with half = 30 the
                // outer ring gets 200 and the innermost, r = 2, gets 88.
                int g = static_cast<int>(80 + 120.0 * r / half);
                p.ring(w / 2, h / 2, r, 2, Color(255, g, 0));
            }
            p.disc(w / 2, h / 2, w / 6, Color(255, 255, 200));
            break;
        }
        case 3:
            // 24 spokes from the centre to two pixels short of the edge. The discs drawn
            // afterwards hide their inner parts, leaving a fringe of rays.
            for (int deg = 0; deg < 360; deg += 15) {
                Point e = Painter::polar(w / 2, h / 2, w / 2 - 2, h / 2 - 2, deg);
                p.line(w / 2, h / 2, e.x, e.y, 2, P.acc);
            }
            p.disc(w / 2, h / 2, w / 3, P.main);
            p.disc(w / 2, h / 2, w / 7, Color(255, 255, 200));
            break;
        case 4:
            p.box(w / 4, h / 4, w / 2, h / 3, P.dark, 8);
            // Inset by 3 on each side, hence 6 off the width and height; what remains of the dark
            // box is its border. The later slots use the same pair of calls for their borders.
            p.box(w / 4 + 3, h / 4 + 3, w / 2 - 6, h / 3 - 6, P.main, 6);
            p.disc(w / 2, h / 3, w / 7, P.acc);
            break;
        case 5:
            p.disc(w / 2, h / 2, w / 3, P.main);
            p.disc(w / 2 - 5, h / 2 - 4, 4, P.acc);
            p.disc(w / 2 + 5, h / 2 - 4, 4, P.acc);
            p.line(w / 2 - 4, h / 2 + 5, w / 2 + 4, h / 2 + 5, 2, P.dark);
            break;
        default: break;
    }
}

// ---- Stealth Assassin ----
void stealth(const Painter& p, int i) {
    const Palette& P = STEALTH;
    const Color high = *P.high;
    const int w = p.w, h = p.h;
    switch (i) {
        case 0:
            p.disc(w / 2, h / 5, w / 6, P.dark);
            p.disc(w / 2, h / 5, w / 8, P.acc);
            p.polygon({{w / 4, h / 3}, {3 * w / 4, h / 3}, {4 * w / 5, h - 4}, {w / 5, h - 4}}, P.main);
            p.line(w / 2, h / 3, w / 2, 3 * h / 4, 1, P.acc);
            p.disc(w / 2 - 5, h / 5, 3, high);
            p.disc(w / 2 + 5, h / 5, 3, high);
            p.polygon({{w / 8, h / 2}, {w / 4, h / 3}, {w / 5, h / 2 + 5}}, Color(200, 200, 220));
            p.line(w / 8, h / 2, w / 4, h / 3, 1, Color(240, 240, 255));
            break;
        case 1:
            // Four blades, each a triangle spanning 45 degrees (0 to 45, 90 to 135 and so on),
            // with an equal gap after each. The dark disc then covers the point where they meet.
            for (int deg = 0; deg < 360; deg += 90) {
                Point a = Painter::polar(w / 2, h / 2, w / 3, h / 3, deg);
                Point b = Painter::polar(w / 2, h / 2, w / 3, h / 3, deg + 45);
                p.polygon({{w / 2, h / 2}, a, b}, P.acc);
            }
            p.disc(w / 2, h / 2, w / 6, P.dark);
            break;
        case 2:
            p.disc(w / 2, h / 2, w / 2 - 1, P.main);
            p.ring(w / 2, h / 2, w / 3, 2, P.acc);
            p.disc(w / 2, h / 2, w / 8, high);
            break;
        case 3:
            // A glow of fading rings, each on its own layer blended over the picture.
            for (int r = 0; r < w / 2; r += 3) {
                // The fade falls by 8 per pixel of radius: 200 at r = 0, 176 at 3, 8 at 24, and
                // from 27 on it is held at 0. The glow therefore has nine rings at most, reached
                // at a width of 50, and does not grow further on larger pictures.
                int alpha = std::max(0, 200 - 8 * r);
                if (alpha == 0) continue;  // an invisible layer changes nothing
                SurfacePtr layer = make_surface(w, h);
                // A layer that could not be made costs its own ring only; the rest of the picture
                // is still painted.
                if (!layer) continue;
                // A temporary Painter on the layer, given the picture's own size so that the
                // ring's centre falls on the same pixel after blending.
                Painter{layer.get(), w, h}.ring(w / 2, h / 2, r, 2, P.acc);
                blend_over(p.s, layer.get(), alpha);
            }
            p.disc(w / 2, h / 2, w / 7, high);
            break;
        case 4:
            p.ellipse(w / 4, h / 6, w / 2, h / 2, P.dark);
            p.ellipse(w / 4 + 3, h / 6 + 3, w / 2 - 6, h / 2 - 6, P.main);
            p.line(w / 4 + 3, h / 2 + 5, 3 * w / 4 - 3, h / 2 + 5, 2, P.acc);
            break;
        case 5:
            p.ellipse(w / 4, h / 3, w / 2, h / 2, P.dark);
            p.disc(w / 2 - 4, h / 2 - 3, 3, high);
            p.disc(w / 2 + 4, h / 2 - 3, 3, high);
            break;
        default: break;
    }
}

// ---- Paper Cube ----
void paper_box(const Painter& p, int x, int y, int bw, int bh) {
    // Fill and outline share one rectangle and corner radius; the outline has to come second to
    // stay whole.
    p.box(x, y, bw, bh, PAPER.main, 2);
    p.box_outline(x, y, bw, bh, 2, PAPER.dark, 2);
}

void paper(const Painter& p, int i) {
    const Palette& P = PAPER;
    const int w = p.w, h = p.h;
    switch (i) {
        case 0:
            paper_box(p, w / 4, h / 3, w / 2, (2 * h) / 5);
            p.line(w / 4 + 4, h / 3 + 6, 3 * w / 4 - 4, h / 3 + 6, 1, P.acc);
            // The head overlaps the body's top edge and so must follow it: at h = 120 it covers
            // rows 15 to 45 while the body starts at 40.
            paper_box(p, w / 3, h / 8, w / 3, h / 4);
            p.box(w / 3 + 5, h / 8 + 6, 5, 5, P.dark);
            p.box(2 * w / 3 - 10, h / 8 + 6, 5, 5, P.dark);
            // The text grows with the picture but stops shrinking at size 9: w = 120 gives 16, w =
            // 50 would give 7 and is raised to 9.
            p.paper_text_centered(std::max(9, static_cast<int>(0.14 * w)), w / 2, h / 2, P.dark);
            paper_box(p, w / 8, h / 3, w / 8, h / 3);
            paper_box(p, (6 * w) / 8, h / 3, w / 8, h / 3);
            // The legs start where the body ends, as 1/3 + 2/5 = 11/15 of the height: at h = 120
            // both come to row 88. Changing the body's height means moving the legs too.
            paper_box(p, w / 3, (11 * h) / 15, w / 6, h / 4);
            paper_box(p, w / 2, (11 * h) / 15, w / 6, h / 4);
            break;
        case 1: {
            // The third point lies above the two wing tips (2/3 against 5/6 of the height), which
            // cuts the notch into the tail.
            std::vector<Point> plane{{w / 2, h / 6}, {w / 6, 5 * h / 6}, {w / 2, 2 * h / 3}, {5 * w / 6, 5 * h / 6}};
            p.polygon(plane, P.main);
            p.polygon(plane, P.dark, 2);
            p.line(w / 2, h / 6, w / 2, 2 * h / 3, 1, P.dark);
            break;
        }
        case 2:
            p.box(w / 6, h / 6, 2 * w / 3, 2 * h / 3, P.main, 3);
            p.box_outline(w / 6, h / 6, 2 * w / 3, 2 * h / 3, 2, P.dark, 3);
            p.paper_text_centered(std::max(10, static_cast<int>(0.16 * w)), w / 2, h / 2, P.dark);
            break;
        case 3:
            p.box(w / 8, h / 8, 3 * w / 4, 3 * h / 4, P.acc, 4);
            p.box_outline(w / 8, h / 8, 3 * w / 4, 3 * h / 4, 3, P.dark, 4);
            p.paper_text_centered(std::max(12, static_cast<int>(0.2 * w)), w / 2, h / 2, P.dark);
            break;
        case 4: {
            std::vector<Point> hat{{w / 2, h / 6}, {w / 8, 5 * h / 6}, {7 * w / 8, 5 * h / 6}};
            p.polygon(hat, P.main);
            p.polygon(hat, P.dark, 2);
            TextStyle style{9, true};
            Point size = text_size("PAPER", style);
            // draw_text is given a left edge, so half the measured width is taken off to centre
            // the word; its top is placed at 3/5 of the height, in the wider part of the hat.
            draw_text(p.s, "PAPER", style, P.dark, w / 2 - size.x / 2, 3 * h / 5);
            break;
        }
        case 5: {
            std::vector<Point> diamond{{w / 2, h / 4}, {w / 4, h / 2}, {w / 2, 3 * h / 4}, {3 * w / 4, h / 2}};
            p.polygon(diamond, P.main);
            p.polygon(diamond, P.dark, 1);
            break;
        }
        default: break;
    }
}

// ---- Tanker Mech ----
void mech(const Painter& p, int i) {
    const Palette& P = MECH;
    const Color high = *P.high;
    const int w = p.w, h = p.h;
    switch (i) {
        case 0:
            p.box(w / 4, h / 5, w / 2, (2 * h) / 5, P.dark, 4);
            p.box(w / 4 + 3, h / 5 + 3, w / 2 - 6, (2 * h) / 5 - 6, P.main, 3);
            p.ellipse(w / 3, h / 4, w / 3, h / 5, P.acc);
            p.ellipse(w / 3 + 3, h / 4 + 3, w / 3 - 6, h / 5 - 6, high);
            p.box(w / 8, h / 4, w / 6, h / 4, P.dark, 5);
            p.box(5 * w / 8, h / 4, w / 6, h / 4, P.main, 5);
            p.box(0, h / 2, w / 4, h / 7, P.dark, 3);
            // Centred on the barrel's middle row, with half the barrel's height as radius: at h =
            // 140 the barrel covers rows 70 to 90 and the disc has centre 80 and radius 10.
            p.disc(2, h / 2 + h / 14, h / 14, P.acc);
            p.box(w / 3, 3 * h / 5, w / 8, 2 * h / 5, P.dark, 3);
            p.box(w / 2 + w / 12, 3 * h / 5, w / 8, 2 * h / 5, P.dark, 3);
            p.box(w / 4, h - h / 6, w / 5, h / 6, P.main, 4);
            // Shifted left by w / 20 so the foot sticks out in front of its leg: at w = 120 the
            // leg starts at 70 and the foot at 64. Feet come after the legs to cover their lower
            // ends.
            p.box(w / 2 + w / 12 - w / 20, h - h / 6, w / 5, h / 6, P.main, 4);
            break;
        case 1:
            p.box(w / 4, h / 4, w / 2, h / 2, P.dark, 4);
            p.box(w / 4 + 2, h / 4 + 2, w / 2 - 4, h / 2 - 4, P.acc, 3);
            p.disc(w / 2, h / 2, w / 7, high);
            break;
        case 2:
            // Nested frames at fixed insets of 2, 5 and 8 pixels, so the bands keep their
            // thickness whatever the picture's size.
            p.box(2, 2, w - 4, h - 4, P.dark, 8);
            p.box(5, 5, w - 10, h - 10, P.main, 6);
            p.box_outline(8, 8, w - 16, h - 16, 3, P.acc, 5);
            p.disc(w / 2, h / 2, w / 5, high);
            break;
        case 3:
            for (int deg = 0; deg < 360; deg += 30) {
                Point e = Painter::polar(w / 2, h / 2, w / 2 - 2, h / 2 - 2, deg);
                p.line(w / 2, h / 2, e.x, e.y, 3, P.acc);
            }
            p.box(w / 4, h / 4, w / 2, h / 2, P.dark, 5);
            p.box(w / 4 + 3, h / 4 + 3, w / 2 - 6, h / 2 - 6, P.main, 4);
            p.disc(w / 2, h / 2, w / 8, high);
            break;
        case 4:
            p.box(w / 5, h / 4, 3 * w / 5, h / 3, P.dark, 8);
            p.box(w / 5 + 3, h / 4 + 3, 3 * w / 5 - 6, h / 3 - 6, P.main, 6);
            p.disc(w / 2, h / 3, w / 8, P.acc);
            break;
        case 5:
            p.box(w / 4, h / 3, w / 2, h / 3, P.dark, 5);
            p.box(w / 4 + 2, h / 3 + 2, w / 2 - 4, h / 3 - 4, P.main, 4);
            // Both discs are centred on the box's upper corners, half in and half out, so they
            // have to follow the box.
            p.disc(w / 4, h / 3, w / 8, P.acc);
            p.disc(3 * w / 4, h / 3, w / 8, P.acc);
            p.disc(w / 2, h / 2, w / 10, high);
            break;
        default: break;
    }
}

}  // namespace

// The guard gives the painters a size of at least 1 x 1, which their divisions need. Names are
// compared exactly, case included. Nothing is cleared here: apply_ai_images does that first.
void draw_procedural_preset(SDL_Surface* surf, std::string_view preset_name, int i) {
    if (!surf || surf->w < 1 || surf->h < 1 || i < 0 || i > 5) return;
    Painter p{surf, surf->w, surf->h};
    if (preset_name == "Fire Brawler") {
        fire(p, i);
    } else if (preset_name == "Stealth Assassin") {
        stealth(p, i);
    } else if (preset_name == "Paper Cube") {
        paper(p, i);
    } else if (preset_name == "Tanker Mech") {
        mech(p, i);
    }
}

// The empty result map sends each slot down the fallback path; the returned count would be 0 and
// is dropped.
void generate_ai_preset(std::string_view preset_name, const std::map<int, SDL_Surface*>& surfaces) {
    apply_ai_images({}, surfaces, preset_name);
}

// Works through the slots independently, so one bad image does not affect the others. With six
// surfaces and results for slots 0 and 2, the second not an image, slot 0 gets its image, five are
// drawn and 1 is returned.
int apply_ai_images(const std::map<int, std::optional<std::string>>& results,
                                  const std::map<int, SDL_Surface*>& surfaces, std::string_view preset_name) {
    int from_ai = 0;
    for (int i = 0; i < 6; ++i) {
        // A null surface counts as absent, and keys outside 0 to 5 are not looked up.
        auto it = surfaces.find(i);
        if (it == surfaces.end() || !it->second) continue;
        SDL_Surface* pic = it->second;
        // Must come before either way of painting: both draw over what is there, so the old
        // picture would show through the transparent parts.
        fill(pic, Color(0, 0, 0, 0));
        auto result = results.find(i);
        // A missing slot, an entry without text and an empty text all lead to the drawing below.
        if (result != results.end() && result->second && !result->second->empty()) {
            // The decoder refuses text that is not an image and images above its side limit.
            SurfacePtr image = b64_to_surface(*result->second);
            // A failed decode is passed on as null, so this one test of scaled covers both
            // failures.
            SurfacePtr scaled = image ? smooth_scale(image.get(), pic->w, pic->h) : nullptr;
            if (scaled) {
                blit(pic, scaled.get(), 0, 0);
                ++from_ai;
                continue;
            }
        }
        draw_procedural_preset(pic, preset_name, i);
    }
    return from_ai;
}

}  // namespace preset_art
