#include "combat/projectile.h"

#include "platform/num.h"
#include "combat_test_util.h"
#include "platform/draw.h"

namespace {

class ProjectileTest : public CombatTest {};

TEST_F(ProjectileTest, VelocityFromAngleAndSpeed) {
    Projectile p(100, 200, num::PI / 2, 7.5, 8, 12);
    EXPECT_NEAR(p.vx, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(p.vy, 7.5);
    EXPECT_EQ(p.life, PROJ_LIFETIME);
    EXPECT_TRUE(p.alive);
    EXPECT_EQ(p.owner_id, 0);
    EXPECT_FALSE(p.is_cursor_hat);
    EXPECT_FALSE(p.is_music_box);
}

TEST_F(ProjectileTest, DiesAtHalfOpenArenaEdges) {
    // Standing shots, so the tested point is exactly where the shot ends its move.
    struct Case {
        double x, y;
        bool alive;
    } cases[] = {
        {1239.9, 300, true},   // just inside the right edge
        {1240.0, 300, false},  // the right edge itself is outside
        {40.0, 300, true},     // the left edge is inside
        {39.95, 300, false},
        {500, 679.9, true},
        {500, 680.0, false},   // bottom edge outside
        {500, 40.0, true},     // top edge inside
        {500, 39.99, false},
    };
    for (const Case& c : cases) {
        Projectile p(c.x, c.y, 0, 0, 8, 12);
        p.update();
        EXPECT_EQ(p.alive, c.alive) << "at " << c.x << ", " << c.y;
    }
    // A moving shot crossing the edge dies on the move that takes it out.
    Projectile q(1225.0, 300, 0, 7.5, 8, 12);
    q.update();
    EXPECT_TRUE(q.alive);  // 1232.5
    q.update();
    EXPECT_FALSE(q.alive);  // 1240.0
}

TEST_F(ProjectileTest, LivesExactlyItsLifeInMoves) {
    for (int life : {1, 40, 90, 120}) {
        Projectile p(640, 360, 0, 0, 10, 6);  // standing, like a paint-trail shot
        p.life = life;
        for (int i = 1; i < life; ++i) {
            p.update();
            ASSERT_TRUE(p.alive) << "life " << life << " died after " << i;
        }
        p.update();
        EXPECT_FALSE(p.alive) << "life " << life;
        EXPECT_DOUBLE_EQ(p.x, 640);  // a speed-0 shot never moves
        EXPECT_DOUBLE_EQ(p.y, 360);
    }
}

TEST_F(ProjectileTest, RectIsTruncatedSquareOfTwiceTheRadius) {
    Projectile p(100.9, 50.2, 0, 0, 8, 12);
    EXPECT_EQ(p.get_rect(), (Rect{92, 42, 16, 16}));
    Projectile q(10.5, 10.5, 0, 0, 17, 12);
    EXPECT_EQ(q.get_rect(), (Rect{-6, -6, 34, 34}));  // -6.5 truncates toward zero
}

TEST_F(ProjectileTest, PlainShotsAreDrawnInTheirOwnersColours) {
    struct Case {
        bool super, hyper;
        int owner;
        Color centre, edge;
    } cases[] = {
        {false, false, 0, COL_WHITE, COL_BLUE},
        {false, false, 1, COL_WHITE, COL_CYAN},
        {false, false, -1, COL_NEAR_BLACK, COL_NEAR_BLACK},
        {true, false, 0, COL_ORANGE, COL_ORANGE},
        {false, true, 1, COL_PURPLE, COL_PURPLE},
    };
    for (const Case& c : cases) {
        SurfacePtr s = white_canvas(200, 200);
        Projectile p(100.7, 100.2, 0, 7.5, 8, 12, c.super, c.hyper, c.owner);
        p.draw(s.get());
        EXPECT_EQ(get_pixel(s.get(), 100, 100), c.centre) << c.owner;
        EXPECT_EQ(get_pixel(s.get(), 107, 100), c.edge) << c.owner;
        EXPECT_EQ(get_pixel(s.get(), 110, 100), COL_WHITE) << c.owner;
    }
}

TEST_F(ProjectileTest, SpriteTurnsClockwiseWithTheVelocity) {
    // Art whose right half (+x) is red and left half blue: a shot flying down
    // (angle +pi/2, clockwise on screen) must show the red half below its centre.
    SurfacePtr art = make_surface(22, 22);
    fill_rect(art.get(), Rect{0, 0, 11, 22}, Color(0, 0, 255));
    fill_rect(art.get(), Rect{11, 0, 11, 22}, Color(255, 0, 0));
    SurfacePtr s = white_canvas(200, 200);
    Projectile p(100, 100, num::PI / 2, 7.5, 8, 12, false, false, 0, art.get());
    p.draw(s.get());
    EXPECT_EQ(get_pixel(s.get(), 100, 106), Color(255, 0, 0));
    EXPECT_EQ(get_pixel(s.get(), 100, 94), Color(0, 0, 255));

    // A standing shot is not turned.
    SurfacePtr t = white_canvas(200, 200);
    Projectile still(100, 100, 0, 0, 8, 12, false, false, 0, art.get());
    still.draw(t.get());
    EXPECT_EQ(get_pixel(t.get(), 106, 100), Color(255, 0, 0));
    EXPECT_EQ(get_pixel(t.get(), 94, 100), Color(0, 0, 255));
}

TEST_F(ProjectileTest, SuperArtIsDrawnThreeTimesLarger) {
    SurfacePtr art = make_filled_surface(22, 22, Color(0, 160, 0));
    SurfacePtr s = white_canvas(200, 200);
    Projectile p(100, 100, 0, 0, 24, 48, true, false, 0, art.get());
    p.draw(s.get());
    EXPECT_EQ(get_pixel(s.get(), 100 + 30, 100), Color(0, 160, 0));  // inside 66 x 66
    EXPECT_EQ(get_pixel(s.get(), 100 + 35, 100), COL_WHITE);
}

TEST_F(ProjectileTest, CursorAndMusicBoxShapes) {
    SurfacePtr s = white_canvas(200, 200);
    Projectile cursor(100, 100, 0, 9.0, 12, 24);
    cursor.is_cursor_hat = true;
    cursor.draw(s.get());
    // Filled body between the notch and the tip, nothing beyond the tip (1.5 r = 18).
    EXPECT_EQ(get_pixel(s.get(), 105, 100), COL_NEAR_BLACK);
    EXPECT_EQ(get_pixel(s.get(), 122, 100), COL_WHITE);

    SurfacePtr t = white_canvas(200, 200);
    Projectile box(100, 100, 0, 5.25, 10, 0);
    box.is_music_box = true;
    box.draw(t.get());
    EXPECT_EQ(get_pixel(t.get(), 100, 100), Color(180, 130, 70));
    EXPECT_EQ(get_pixel(t.get(), 91, 100), COL_NEAR_BLACK);  // outline inside the 20 x 20 box
    EXPECT_EQ(get_pixel(t.get(), 111, 100), COL_WHITE);
}

}  // namespace
