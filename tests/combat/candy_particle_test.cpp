/*
 * Checks candies and spark bursts: how their random start values are spread, how they age per
 * update, and what they look like on a small white canvas. Random fields are overwritten before
 * any test that needs an exact frame or pixel. Drawing is judged by single pixels chosen inside or
 * just outside the expected shape.
 */
#include <map>

#include "combat/candy.h"
#include "combat/particle.h"
#include "combat_test_util.h"

namespace {

class CandyTest : public CombatTest {};

// Each kind should come up 8000 / 4 = 2000 times. The allowance of 150 is nearly four standard
// deviations (about 39), and the seeded generator makes the counts repeat from run to run. The
// size is asserted first because indexing the map with an absent kind would add it with a count of
// 0.
TEST_F(CandyTest, KindlessCandiesTakeEachKindEqually) {
    std::map<std::string, int> counts;
    const int n = 8000;
    for (int i = 0; i < n; ++i) counts[Candy(100, 100).candy_type]++;
    ASSERT_EQ(counts.size(), 4u);
    for (std::string_view k : CANDY_TYPES) {
        EXPECT_NEAR(counts[std::string(k)], n / 4, 150) << k;
    }
}

TEST_F(CandyTest, StartValuesAndBobbing) {
    Candy c(300.5, 200, std::string("speed"), 600);
    EXPECT_EQ(c.candy_type, "speed");
    EXPECT_EQ(c.cid, 600);
    EXPECT_EQ(c.size, 24);
    EXPECT_TRUE(c.alive);
    EXPECT_GE(c.ftick, 0);
    EXPECT_LE(c.ftick, 100);
    // The starting frame is random, so the test compares with the value read here instead of a
    // constant.
    const int before = c.ftick;
    c.update();
    EXPECT_EQ(c.ftick, before + 1);
}

// A kind outside the four known ones is drawn in the shield colours instead of failing, as the
// "mystery" row shows. The main colour is probed four pixels right of and below the centre, away
// from the shine at the upper left.
TEST_F(CandyTest, DrawnInItsKindsColoursAndNotWhenTaken) {
    struct Case {
        const char* kind;
        Color main;
    } cases[] = {{"cherry", {240, 40, 70}},
                 {"speed", {255, 215, 0}},
                 {"power", {180, 50, 240}},
                 {"shield", {0, 210, 255}},
                 {"mystery", {0, 210, 255}}};
    for (const Case& k : cases) {
        SurfacePtr s = white_canvas(200, 200);
        Candy c(100, 100, std::string(k.kind));
        c.ftick = 0;  // no bob
        c.draw(s.get());
        EXPECT_EQ(get_pixel(s.get(), 104, 104), k.main) << k.kind;
        EXPECT_EQ(get_pixel(s.get(), 97, 97), COL_WHITE) << k.kind;  // the shine
    }
    SurfacePtr s = white_canvas(200, 200);
    Candy taken(100, 100, std::string("cherry"));
    taken.alive = false;
    taken.draw(s.get());
    EXPECT_EQ(get_pixel(s.get(), 104, 104), COL_WHITE);
}

class ParticleTest : public CombatTest {};

// The speed is measured from vx and vy together, and the tiny tolerance covers rounding when it is
// put back together from the two parts. Leaving out the count gives eight sparks.
TEST_F(ParticleTest, SparksStartWithinTheirRanges) {
    Particle p(50, 60, COL_RED, 200);
    ASSERT_EQ(p.sparks.size(), 200u);
    for (const auto& s : p.sparks) {
        EXPECT_EQ(s.x, 50);
        EXPECT_EQ(s.y, 60);
        const double speed = std::hypot(s.vx, s.vy);
        EXPECT_GE(speed, 1.5 - 1e-9);
        EXPECT_LT(speed, 4.5 + 1e-9);
        EXPECT_GE(s.life, 10);
        EXPECT_LE(s.life, 25);
        EXPECT_EQ(s.color, COL_RED);
    }
    EXPECT_EQ(Particle(0, 0, COL_RED).sparks.size(), 8u);
}

// The burst lives exactly as long as its longest spark. Lives are set by hand because they start
// at random values: with one spark at 12 the burst survives 11 updates and dies on the 12th, and
// with all at 10 it dies on the 10th.
TEST_F(ParticleTest, DiesAfterItsLastSparkRunsOut) {
    Particle p(100, 100, COL_ORANGE, 8);
    for (auto& s : p.sparks) s.life = 10;
    p.sparks[3].life = 12;  // the last spark keeps the burst alive
    for (int i = 1; i <= 11; ++i) {
        p.update();
        EXPECT_TRUE(p.alive) << i;
    }
    p.update();
    EXPECT_FALSE(p.alive);

    Particle q(100, 100, COL_ORANGE, 8);
    for (auto& s : q.sparks) s.life = 10;
    for (int i = 1; i <= 9; ++i) q.update();
    EXPECT_TRUE(q.alive);
    q.update();
    EXPECT_FALSE(q.alive);
}

// Position moves before the slowdown: x gains the full 4, and only then does vx drop to 3.84. The
// other order would end at 103.84.
TEST_F(ParticleTest, SparksSlowDownAndShrink) {
    Particle p(100, 100, COL_ORANGE, 1);
    auto& s = p.sparks[0];
    s.vx = 4;
    s.vy = 0;
    s.life = 25;
    p.update();
    EXPECT_DOUBLE_EQ(s.x, 104);
    EXPECT_DOUBLE_EQ(s.vx, 4 * 0.96);

    // Radius life // 6 + 1: 5 at life 24, 1 at life 5; spent sparks are not drawn.
    struct Case {
        int life, radius;
    } cases[] = {{24, 5}, {12, 3}, {5, 1}};
    for (const Case& c : cases) {
        SurfacePtr surf = white_canvas(100, 100);
        Particle one(50, 50, COL_ORANGE, 1);
        one.sparks[0].life = c.life;
        one.draw(surf.get());
        // Probes one pixel inside the radius and one outside, leaving the edge pixel itself
        // untested. For life 24 these are x 54 and x 56.
        EXPECT_EQ(get_pixel(surf.get(), 50 + c.radius - 1, 50), COL_ORANGE) << c.life;
        EXPECT_EQ(get_pixel(surf.get(), 50 + c.radius + 1, 50), COL_WHITE) << c.life;
    }
    SurfacePtr surf = white_canvas(100, 100);
    Particle spent(50, 50, COL_ORANGE, 1);
    // The radius formula alone would still give 0 / 6 + 1 = 1, so drawing has to skip a spent
    // spark explicitly.
    spent.sparks[0].life = 0;
    spent.draw(surf.get());
    EXPECT_EQ(get_pixel(surf.get(), 50, 50), COL_WHITE);
}

}  // namespace
