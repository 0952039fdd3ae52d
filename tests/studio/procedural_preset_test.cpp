/*
 * Paints built-in presets into fresh square surfaces and reads pixels back to check shapes,
 * colours and coverage. Most tests go through paint, then judge the result with near for a single
 * colour, same_pixels for whole pictures or painted_pixels for coverage. The painter draws its
 * flames from the shared game_random generator, so the test that reseeds it saves the state first
 * and puts it back. The last two tests cover refused names, slots and null surfaces, and
 * generate_ai_preset, which clears each given surface before it paints.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/game_random.h"
#include "platform/surface.h"
#include "studio/builtin_presets.h"
#include "studio/procedural_preset.h"

using preset_art::draw_procedural_preset;
using preset_art::generate_ai_preset;

namespace {

// The new surface starts transparent, so a pixel with alpha above 0 was put there by the painter.
SurfacePtr paint(const char* name, int slot, int side) {
    SurfacePtr s = make_surface(side, side);
    draw_procedural_preset(s.get(), name, slot);
    return s;
}

// Alpha is held to the same tolerance as the colour channels, so a spot expected to be transparent
// fails when something solid covers it.
bool near(Color a, Color b, int tol = 3) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol && std::abs(a.a - b.a) <= tol;
}

// Sizes are compared first, which keeps the reads from b inside its bounds.
bool same_pixels(SDL_Surface* a, SDL_Surface* b) {
    if (a->w != b->w || a->h != b->h) return false;
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < a->w; ++x) {
            if (get_pixel(a, x, y) != get_pixel(b, x, y)) return false;
        }
    }
    return true;
}

// Counts pixels with alpha above 0 in a half-open rectangle; a negative x1 or y1 stands for the
// full width or height.
int painted_pixels(SDL_Surface* s, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    if (x1 < 0) x1 = s->w;
    if (y1 < 0) y1 = s->h;
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) n += get_pixel(s, x, y).a > 0;
    }
    return n;
}

// A spot given as a fraction of the picture and the colour expected there.
struct Spot {
    const char* preset;
    int slot;
    double fx, fy;
    Color expected;
};

}  // namespace

TEST(ProceduralPreset, KeyShapesSitInProportionOnEverySize) {
    const Color transparent(0, 0, 0, 0);
    const Spot spots[] = {
        // Fire Brawler projectile: four nested discs.
        {"Fire Brawler", 1, 0.5, 0.5, Color(255, 255, 200)},
        {"Fire Brawler", 1, 0.68, 0.5, Color(255, 200, 0)},
        {"Fire Brawler", 1, 0.78, 0.5, Color(255, 80, 20)},
        {"Fire Brawler", 1, 0.9, 0.5, Color(180, 40, 0)},
        {"Fire Brawler", 1, 0.02, 0.02, transparent},
        // Fire Brawler pet: body and eyes.
        {"Fire Brawler", 5, 0.5, 0.7, Color(255, 80, 20)},
        // Stealth Assassin super: cloak disc with a light centre.
        {"Stealth Assassin", 2, 0.5, 0.5, Color(220, 180, 255)},
        {"Stealth Assassin", 2, 0.5, 0.04, Color(60, 20, 100)},
        // Stealth Assassin pet: a dark ellipse, nothing above it.
        {"Stealth Assassin", 5, 0.3, 0.58, Color(20, 10, 40)},
        {"Stealth Assassin", 5, 0.5, 0.2, transparent},
        // Tanker Mech hyper: a box over the spokes with a light centre.
        {"Tanker Mech", 3, 0.5, 0.5, Color(200, 240, 255)},
        {"Tanker Mech", 3, 0.32, 0.5, Color(40, 100, 180)},
        // Tanker Mech pet: ears in the accent colour.
        {"Tanker Mech", 5, 0.2, 0.3, Color(100, 200, 255)},
        // Paper Cube pet: a paper diamond.
        {"Paper Cube", 5, 0.5, 0.5, Color(240, 235, 210)},
        {"Paper Cube", 5, 0.3, 0.3, transparent},
        // Paper Cube projectile: the plane's wing.
        {"Paper Cube", 1, 0.35, 0.7, Color(240, 235, 210)},
    };
    for (int side : {80, 160, 220}) {
        for (const Spot& s : spots) {
            SurfacePtr img = paint(s.preset, s.slot, side);
            // The cast cuts off the fraction: 0.68 of 80 reads column 54, and 0.68 of 220 reads
            // column 149.
            Color got = get_pixel(img.get(), static_cast<int>(s.fx * side), static_cast<int>(s.fy * side));
            EXPECT_TRUE(near(got, s.expected)) << s.preset << " slot " << s.slot << " at " << side << ": got " << int(got.r)
                                               << "," << int(got.g) << "," << int(got.b) << "," << int(got.a);
        }
    }
}

TEST(ProceduralPreset, FireBrawlerBodyFadesFromMainToDark) {
    SurfacePtr img = paint("Fire Brawler", 0, 80);
    // Halfway down the body the colour is about halfway between the two.
    Color mid = get_pixel(img.get(), 40, 40);
    // Halfway between (255, 80, 20) and (180, 40, 0) is about (217, 60, 10); row 40 lies close
    // enough for a tolerance of 4.
    EXPECT_TRUE(near(mid, Color(216, 59, 10), 4)) << int(mid.r) << "," << int(mid.g) << "," << int(mid.b);
    Color low = get_pixel(img.get(), 40, 59);
    EXPECT_TRUE(near(low, Color(180, 40, 0), 4)) << int(low.r) << "," << int(low.g) << "," << int(low.b);
    // The head in the accent colour.
    EXPECT_EQ(get_pixel(img.get(), 40, 24), Color(255, 200, 0));
}

TEST(ProceduralPreset, OnlyTheFlamesChangeBetweenPaintings) {
    GameRandom& rng = game_random();
    GameRandom::State saved = rng.save();
    rng.seed(1);
    SurfacePtr a = paint("Fire Brawler", 0, 80);
    rng.seed(2);
    SurfacePtr b = paint("Fire Brawler", 0, 80);
    // Restored before the checks below, because a failed ASSERT returns from the test at once and
    // would leave the generator reseeded for later tests.
    rng.restore(saved);
    EXPECT_FALSE(same_pixels(a.get(), b.get()));
    // Below the flames the two paintings agree.
    for (int y = 30; y < 80; ++y) {
        for (int x = 0; x < 80; ++x) ASSERT_EQ(get_pixel(a.get(), x, y), get_pixel(b.get(), x, y)) << x << "," << y;
    }
    for (const auto& preset : BUILTIN_PRESETS) {
        for (int slot = 0; slot < 6; ++slot) {
            // The one picture with random flames is left out; the others must match without any
            // reseeding between the two paintings.
            if (preset.name == "Fire Brawler" && slot == 0) continue;
            // The temporary string lives until paint returns, so its c_str() stays valid for the
            // whole call.
            SurfacePtr p1 = paint(std::string(preset.name).c_str(), slot, 100);
            SurfacePtr p2 = paint(std::string(preset.name).c_str(), slot, 100);
            EXPECT_TRUE(same_pixels(p1.get(), p2.get())) << preset.name << " " << slot;
        }
    }
}

TEST(ProceduralPreset, EverySlotOfEveryPresetPaintsSomethingAtEverySize) {
    for (const auto& preset : BUILTIN_PRESETS) {
        for (int side : {60, 80, 100, 120, 140, 220}) {
            for (int slot = 0; slot < 6; ++slot) {
                SurfacePtr img = paint(std::string(preset.name).c_str(), slot, side);
                int n = painted_pixels(img.get());
                // At least a twentieth of the area must be covered: more than 180 pixels at side
                // 60 and more than 2420 at side 220.
                EXPECT_GT(n, side * side / 20) << preset.name << " slot " << slot << " at " << side;
            }
        }
    }
}

TEST(ProceduralPreset, StealthGlowEndsAtRadius24OnEverySize) {
    for (int side : {80, 120, 220}) {
        SurfacePtr img = paint("Stealth Assassin", 3, side);
        const int c = side / 2;
        // Sides 80, 120 and 220 give disc radii 11, 17 and 31. At 220 the disc already covers
        // radius 24, so the ring loop has no pixels to visit and the ring checks are skipped.
        const int disc = side / 7;
        EXPECT_EQ(get_pixel(img.get(), c, c), Color(220, 180, 255)) << side;
        // Faint rings in the accent colour between the centre disc and radius 24.
        int rings = 0;
        for (int x = c + disc + 1; x <= c + 24; ++x) {
            Color p = get_pixel(img.get(), x, c);
            if (p.a == 0) continue;
            ++rings;
            EXPECT_LE(p.a, 200) << side << " at " << x - c;
            // The rings keep their hue over the transparent picture.
            EXPECT_TRUE(near(p.with_alpha(0), Color(180, 80, 255, 0), 2)) << side << " at " << x - c;
        }
        EXPECT_GT(get_pixel(img.get(), c + 23, c).a, 0) << side;
        if (disc < 22) {
            EXPECT_GT(rings, 0) << side;
            EXPECT_LT(get_pixel(img.get(), c + 23, c).a, 40) << side;
        }
        // Nothing outside radius 24 (or the centre disc, where that is larger).
        const int reach = std::max(25, disc + 2);
        // The reach is 25 for sides 80 and 120 and 33 for 220. A pixel counts as outside when
        // either axis passes it, so the corners of that square are not examined.
        int outside = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                if (std::abs(x - c) > reach || std::abs(y - c) > reach) outside += get_pixel(img.get(), x, y).a > 0;
            }
        }
        EXPECT_EQ(outside, 0) << side;
    }
}

TEST(ProceduralPreset, PaperCubeWritesItsWordInDarkInk) {
    for (int slot : {0, 2, 3, 4}) {
        SurfacePtr img = paint("Paper Cube", slot, 120);
        int dark = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 30; x < 90; ++x) {
                Color p = get_pixel(img.get(), x, y);
                // Full alpha is required, otherwise the transparent background, whose channels are
                // 0, would count as ink.
                dark += p.a == 255 && p.r < 60 && p.g < 60 && p.b < 60;
            }
        }
        EXPECT_GT(dark, 40) << "slot " << slot;
    }
}

TEST(ProceduralPreset, OtherNamesPaintNothing) {
    SurfacePtr img = make_filled_surface(50, 50, Color(9, 8, 7, 255));
    draw_procedural_preset(img.get(), "Unknown Hero", 0);
    // Slots run from 0 to 5, so 6 is just past the end and must leave the picture alone, as must
    // the null surface in the next call.
    draw_procedural_preset(img.get(), "Fire Brawler", 6);
    draw_procedural_preset(nullptr, "Fire Brawler", 0);
    EXPECT_EQ(painted_pixels(img.get()), 2500);
    EXPECT_EQ(get_pixel(img.get(), 25, 25), Color(9, 8, 7, 255));

    // generate_ai_preset clears first: an unknown name leaves transparent pictures.
    std::map<int, SDL_Surface*> pics{{0, img.get()}};
    // The map holds borrowed pointers; img keeps ownership of the surface.
    generate_ai_preset("Unknown Hero", pics);
    EXPECT_EQ(painted_pixels(img.get()), 0);
}

TEST(ProceduralPreset, GenerateFillsOnlyTheGivenSlots) {
    // Starting from a solid fill shows that the old content is cleared: leftovers would differ
    // from a painting made on an empty surface.
    SurfacePtr proj = make_filled_surface(60, 60, Color(1, 1, 1, 255));
    SurfacePtr pet = make_surface(80, 80);
    // Slot 3 maps to null and has to be skipped without disturbing the other two, which also
    // differ in size.
    generate_ai_preset("Tanker Mech", {{1, proj.get()}, {5, pet.get()}, {3, nullptr}});
    EXPECT_TRUE(same_pixels(proj.get(), paint("Tanker Mech", 1, 60).get()));
    EXPECT_TRUE(same_pixels(pet.get(), paint("Tanker Mech", 5, 80).get()));
}
