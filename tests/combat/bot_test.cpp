/*
 * Exercises the computer-driven bots one update at a time and compares positions, timers, shots
 * and sparks with worked values. Most cases place a bot and its opponents on one horizontal line,
 * so a step shows up in x or y alone and reveals which behaviour was chosen. Where chance is
 * involved, the tests either overwrite the random start values before the update or check only a
 * range. A bot's update reads the fighters, appends to the shot and particle lists it is given,
 * and may change other bots through the bot list.
 */
#include "combat/bot.h"

#include "platform/num.h"
#include "combat/particle.h"
#include "combat/player_state.h"
#include "combat/projectile.h"
#include "combat_test_util.h"

namespace {

class BotTest : public CombatTest {
protected:
    // GoogleTest builds a new fixture object for each test, so both lists start empty every time.
    // Within one test they keep growing, which is why tests that count shots per case use local
    // vectors instead.
    std::vector<Projectile> projs;
    std::vector<Particle> particles;
};

// The kind repeats every four bids in this table, the printed number is the bid plus one, and only
// the standard bots vary in colour. Bid 6 is back at the colour of bid 0. Bombers run at 1.8 *
// 1.45 = 2.61 and doctors at 1.8 * 0.9 = 1.62, the steps that later tests rely on.
TEST_F(BotTest, KindNameColourAndSpeedFollowTheBid) {
    struct Case {
        int bid;
        const char* kind;
        const char* name;
        Color color;
        double speed;
    } cases[] = {
        {0, "standard", "Bot 1", COL_NEAR_BLACK, 1.8},
        {1, "bomber", "Bomber Guy 2", {180, 40, 20}, 1.8 * 1.45},
        {2, "standard", "Bot 3", {50, 50, 120}, 1.8},
        {3, "doctor", "Doctor 4", {40, 140, 100}, 1.8 * 0.9},
        {4, "standard", "Bot 5", {50, 100, 60}, 1.8},
        {5, "bomber", "Bomber Guy 6", {180, 40, 20}, 1.8 * 1.45},
        {6, "standard", "Bot 7", COL_NEAR_BLACK, 1.8},
        {7, "doctor", "Doctor 8", {40, 140, 100}, 1.8 * 0.9},
    };
    for (const Case& c : cases) {
        Bot b(300, 300, c.bid);
        EXPECT_EQ(b.bot_type, c.kind) << c.bid;
        EXPECT_EQ(b.name, c.name) << c.bid;
        EXPECT_EQ(b.color, c.color) << c.bid;
        EXPECT_DOUBLE_EQ(b.speed, c.speed) << c.bid;
        EXPECT_EQ(b.hp, 60);
        // The cooldown and the wander timer and angle are drawn at random, so only their bounds
        // can be checked. The angle range is half open: a full turn would repeat angle 0.
        EXPECT_GE(b.shoot_cd, 0);
        EXPECT_LE(b.shoot_cd, 80);
        EXPECT_GE(b.wt, 30);
        EXPECT_LE(b.wt, 90);
        EXPECT_GE(b.wa, 0);
        EXPECT_LT(b.wa, num::TAU);
    }
    // A given kind and name win over the bid.
    Bot named(300, 300, 1, nullptr, nullptr, "Ana", std::string("doctor"));
    EXPECT_EQ(named.bot_type, "doctor");
    EXPECT_EQ(named.name, "Ana");
    EXPECT_DOUBLE_EQ(named.speed, 1.8 * 0.9);
}

// The chase needs a gap strictly greater than 120. At exactly 120 the bot moves at right angles to
// the line to the player, at half speed: 1.8 * 0.5 = 0.9. With the player due right and y growing
// downward, a sideways step leaves x unchanged and the sign of dy gives the turning direction.
TEST_F(BotTest, StandardBotChasesFromAfarAndCirclesUpClose) {
    struct Case {
        int bid;
        double player_x;
        double dx, dy;
    } cases[] = {
        {0, 621, 1.8, 0},    // 121 away: straight at the player
        {0, 620, 0, 0.9},    // 120 away, even bid: anticlockwise on screen (downward here)
        {1, 620, 0, -0.9},   // odd bid: clockwise
    };
    for (const Case& c : cases) {
        Bot b(500, 360, c.bid, nullptr, nullptr, "", std::string("standard"));
        // High enough that no shot is due. The drop to 49 shows that the cooldown runs both while
        // chasing and while circling.
        b.shoot_cd = 50;
        PlayerState p(c.player_x, 360);
        b.update({&p}, &projs);
        EXPECT_NEAR(b.x - 500, c.dx, 1e-9) << c.bid << " " << c.player_x;
        EXPECT_NEAR(b.y - 360, c.dy, 1e-9) << c.bid << " " << c.player_x;
        EXPECT_EQ(b.shoot_cd, 49);
    }
}

// The range is strict: a player at 349.9 is noticed and one at 350 is not. The wander angle is set
// to point straight down, so wandering moves only y and chasing only x, and the two cannot be
// confused.
TEST_F(BotTest, StandardBotReactsOnlyWithinAggroRange) {
    for (double gap : {350.0, 349.9}) {
        Bot b(500, 360, 0);
        b.shoot_cd = 50;
        b.wt = 50;
        b.wa = num::PI / 2;
        PlayerState p(500 + gap, 360);
        b.update({&p}, &projs);
        if (gap >= 350) {
            EXPECT_NEAR(b.y - 360, 1.8 * 0.4, 1e-9);  // wandering down at 0.4 speed
            EXPECT_EQ(b.shoot_cd, 50);                // the cooldown waits
        } else {
            EXPECT_NEAR(b.x - 500, 1.8, 1e-9);
            EXPECT_EQ(b.shoot_cd, 49);
        }
    }
}

TEST_F(BotTest, StandardBotShootsAtTheTarget) {
    SurfacePtr art = make_surface(22, 22);
    Bot b(500, 360, 0, nullptr, art.get());
    // A cooldown of 1 reaches 0 inside this update and the shot leaves in the same update. The gap
    // of 200 lies between the circling distance and the aggro range, so the bot also steps toward
    // the player first.
    b.shoot_cd = 1;
    PlayerState p(700, 360);
    b.update({&p}, &projs);
    ASSERT_EQ(projs.size(), 1u);
    const Projectile& s = projs[0];
    EXPECT_EQ(s.owner_id, -1);
    EXPECT_EQ(s.radius, 5);
    EXPECT_EQ(s.damage, 8);
    EXPECT_EQ(s.life, 70);
    EXPECT_EQ(s.sprite, art.get());
    EXPECT_NEAR(std::hypot(s.vx, s.vy), 5.0, 1e-12);
    // The player is due right, so perfect aim would be angle 0 and the whole measured angle is
    // random spread, up to 0.15 radians either way.
    EXPECT_LE(std::fabs(std::atan2(s.vy, s.vx)), 0.15 + 1e-12);
    EXPECT_DOUBLE_EQ(s.x, b.x);  // from the bot's new position
    // A new random cooldown is drawn after each shot, so the exact value cannot be fixed here.
    EXPECT_GE(b.shoot_cd, 65);
    EXPECT_LE(b.shoot_cd, 95);
}

// The dead fighter is only 50 away and would win on distance alone. The two live ones stand on
// opposite sides, so the sign of the step tells which was picked: right for a, left for c.
TEST_F(BotTest, NearestLiveTargetWinsAndTheFirstWinsATie) {
    Bot b(500, 360, 0);
    b.shoot_cd = 50;
    PlayerState a(700, 360), c(300, 360), dead(550, 360);
    dead.alive = false;
    b.update({&dead, &a, &c}, &projs);  // a and c both 200 away: a (first) wins
    EXPECT_NEAR(b.x, 501.8, 1e-9);
}

// The gap is about 1230, far beyond the 350 at which a standard bot takes notice, yet the bomber
// still takes a full step of 2.61 along the direct line.
TEST_F(BotTest, BomberRunsAtTheFighterFromAnywhere) {
    Bot b(100, 100, 1);
    PlayerState p(1200, 650);
    b.update({&p}, &projs, nullptr, &particles);
    const double a = std::atan2(550.0, 1100.0);
    EXPECT_NEAR(b.x, 100 + std::cos(a) * 2.61, 1e-9);
    EXPECT_NEAR(b.y, 100 + std::sin(a) * 2.61, 1e-9);
    EXPECT_TRUE(b.alive);
    EXPECT_EQ(p.hp, 100);
}

// The blast takes 25 HP and needs a gap strictly below 50. The 50.0 row also fixes the order of
// steps: measured after a 2.61 step the gap would be 47.39 and the bomber would explode. A shield
// stops the damage but not the explosion, so the bomber is still spent.
TEST_F(BotTest, BomberExplodesWithinReach) {
    struct Case {
        const char* name;
        double gap;
        bool shield, panic;
        bool explodes;
        int player_hp;
        size_t shots;
    } cases[] = {
        {"49.9 away", 49.9, false, false, true, 75, 0},
        {"50 away", 50.0, false, false, false, 100, 0},
        {"shielded player", 49.9, true, false, true, 100, 0},
        {"panic answers the blast", 40, false, true, true, 75, 8},
    };
    for (const Case& c : cases) {
        ActiveScripts s = default_scripts();
        // The blast reaches the player as an ordinary damaging hit, so this script answers with
        // its ring of eight shots. They land in the same shot list that was handed to the bot's
        // update.
        if (c.panic) s["ON HIT"] = "PANIC EXPLODE";
        PlayerState p(600 + c.gap, 360, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr, s);
        p.shield_buff_timer = c.shield ? 60 : 0;
        Bot b(600, 360, 1);
        std::vector<Projectile> shots;
        std::vector<Particle> bursts;
        b.update({&p}, &shots, nullptr, &bursts);
        EXPECT_EQ(!b.alive, c.explodes) << c.name;
        EXPECT_EQ(p.hp, c.player_hp) << c.name;
        EXPECT_EQ(shots.size(), c.shots) << c.name;
        if (c.explodes) {
            EXPECT_EQ(b.hp, 0) << c.name;
            // The bomber's own death starts the same 180-update respawn wait as being shot.
            EXPECT_EQ(b.resp, 180) << c.name;
            // An assertion rather than an expectation, because the lines below index both bursts
            // and would read past the end if one were absent.
            ASSERT_EQ(bursts.size(), 2u) << c.name;
            EXPECT_EQ(bursts[0].sparks.size(), 16u);
            EXPECT_EQ(bursts[0].sparks[0].color, Color(255, 100, 20));
            EXPECT_EQ(bursts[1].sparks.size(), 12u);
            EXPECT_EQ(bursts[1].sparks[0].color, Color(255, 230, 50));
        } else {
            EXPECT_TRUE(bursts.empty()) << c.name;
        }
    }
}

// Two things make a doctor run: a fighter closer than 200, or a shot within 120 that was not fired
// by a bot (owner -1). Fleeing is 1.3 times its normal speed, 1.62 * 1.3 = 2.106, so it ends at x
// = 597.894. In the shot rows the fighter stands 500 away so that only the shot can be the cause.
TEST_F(BotTest, DoctorFleesFromCloseFightersAndTheirShots) {
    struct Case {
        const char* name;
        double player_gap;
        int shot_owner;  // shot 100 to the right; -2: no shot
        bool flees;
    } cases[] = {
        {"fighter 199 away", 199, -2, true},
        {"fighter 200 away", 200, -2, false},
        {"fighter shot within 120", 500, 0, true},
        {"bot shot within 120", 500, -1, false},
    };
    for (const Case& c : cases) {
        Bot d(600, 360, 3);
        d.wt = 50;
        d.wa = num::PI / 2;  // wandering would move it down
        PlayerState p(600 + c.player_gap, 360);
        std::vector<Projectile> shots;
        if (c.shot_owner != -2) shots.emplace_back(700, 360, 0, 0, 8, 12, false, false, c.shot_owner);
        d.update({&p}, &shots);
        if (c.flees) {
            EXPECT_NEAR(d.x, 600 - 1.62 * 1.3, 1e-9) << c.name;
            EXPECT_NEAR(d.y, 360, 1e-9) << c.name;
        } else {
            EXPECT_NEAR(d.y - 360, 1.62 * 0.4, 1e-9) << c.name;  // no wounded ally: it wanders
        }
    }
}

// With no fighters passed in, nothing makes the doctor flee. It picks the nearest wounded bot:
// index 2 is about 277 away, index 0 about 306. Healing starts in the first update, without
// waiting for the doctor to arrive.
TEST_F(BotTest, DoctorHeals015PerFrameUpToFullHp) {
    std::vector<Bot> bots;
    bots.emplace_back(300, 300, 0);
    bots.emplace_back(600, 360, 3);  // the doctor
    bots.emplace_back(330, 300, 2);  // nearer wounded: healed first
    bots[0].hp = 30;
    bots[2].hp = 52;
    // Taken only after the last emplace_back, since a growing vector may move its elements and
    // leave this reference dangling.
    Bot& doc = bots[1];
    for (int i = 0; i < 3; ++i) doc.update({}, &projs, &bots, &particles);
    // healing_target is a position in the bot list, not a bid. Other tests here have a patient
    // with bid 0 at position 1 and expect 1.
    EXPECT_EQ(doc.healing_target, 2);
    EXPECT_EQ(bots[2].hp, 52.449999999999996);  // three double-precision steps of 0.15
    EXPECT_EQ(bots[0].hp, 30);

    // One step short of full: 59.85 + 0.15 = 60. The target is chosen anew on the next update,
    // when this bot no longer counts as wounded.
    bots[2].hp = 59.85;
    doc.update({}, &projs, &bots, &particles);
    EXPECT_EQ(bots[2].hp, 60);
    doc.update({}, &projs, &bots, &particles);
    EXPECT_EQ(doc.healing_target, 0);  // the other wounded bot next
}

TEST_F(BotTest, DoctorWalksToFarPatientsAndSparksEveryTenthFrame) {
    std::vector<Bot> bots;
    bots.emplace_back(600, 360, 3);
    bots.emplace_back(700, 360, 0);
    bots[1].hp = 10;
    // The update raises ftick before testing it, so 8 becomes 9 in the first call and 10, the
    // spark frame, in the second.
    bots[0].ftick = 8;
    bots[0].update({}, &projs, &bots, &particles);  // ftick 9: moves, no sparks
    EXPECT_NEAR(bots[0].x, 601.62, 1e-9);
    EXPECT_TRUE(particles.empty());
    bots[0].update({}, &projs, &bots, &particles);  // ftick 10
    ASSERT_EQ(particles.size(), 1u);
    EXPECT_EQ(particles[0].sparks.size(), 2u);
    EXPECT_EQ(particles[0].sparks[0].color, Color(100, 255, 120));
    // The sparks rise from the patient at x 700, not from the doctor near 603.
    EXPECT_EQ(particles[0].sparks[0].x, 700);
    // Two updates of 0.15 each: the first also healed although it made no sparks.
    EXPECT_NEAR(bots[1].hp, 10.3, 1e-9);

    // A dead patient is not healed.
    bots[1].alive = false;
    // The patient is still far below full HP, so being dead is the only reason it is dropped, and
    // -1 stands for no patient.
    bots[0].update({}, &projs, &bots, &particles);
    EXPECT_EQ(bots[0].healing_target, -1);
}

TEST_F(BotTest, FleeingDoctorKeepsItsTargetButDoesNotHeal) {
    std::vector<Bot> bots;
    bots.emplace_back(600, 360, 3);
    bots.emplace_back(650, 360, 0);
    bots[1].hp = 10;
    // No fighter is near yet, so this update selects the patient and heals it once, to 10.15. The
    // value is saved below, after this call, so that the comparison covers the fleeing update
    // alone.
    bots[0].update({}, &projs, &bots);
    ASSERT_EQ(bots[0].healing_target, 1);
    // About 100 away from the doctor, well inside the 200 at which it runs.
    PlayerState p(700, 360);
    const double hp = bots[1].hp;
    bots[0].update({&p}, &projs, &bots);
    EXPECT_EQ(bots[0].healing_target, 1);
    EXPECT_EQ(bots[1].hp, hp);
}

// While stunned, a bot neither walks nor shoots, but a push still carries it. The first update
// moves it by the full vx of 5 and then slows vx to 5 * 0.9 = 4.5. A stun of 2 blocks exactly two
// updates: the second one brings the timer to 0 yet still does nothing.
TEST_F(BotTest, StunnedBotsOnlySlideWithAPush) {
    Bot b(500, 360, 0);
    b.stun_timer = 2;
    b.repel_timer = 1;
    b.vx = 5;
    // In range, and with a cooldown of 1 a shot would leave at once, so an empty shot list proves
    // that the stun holds it back.
    PlayerState p(600, 360);
    b.shoot_cd = 1;
    b.update({&p}, &projs);
    EXPECT_DOUBLE_EQ(b.x, 505);
    EXPECT_DOUBLE_EQ(b.vx, 4.5);
    EXPECT_TRUE(projs.empty());
    EXPECT_EQ(b.stun_timer, 1);
    b.update({&p}, &projs);  // no push left, still stunned
    EXPECT_DOUBLE_EQ(b.x, 505);
    b.update({&p}, &projs);  // acts again
    EXPECT_EQ(projs.size(), 1u);

    // A push into the wall is held by the arena.
    Bot w(70, 360, 0);
    w.stun_timer = 5;
    w.repel_timer = 5;
    w.vx = -40;
    w.update({&p}, &projs);
    // The push alone would end at 70 - 40 = 30. The bot's body is 48 wide, so its centre stops 24
    // inside the left wall at 40: 40 + 24 = 64.
    EXPECT_DOUBLE_EQ(w.x, 64);
}

// Forty trials are run because the new position is random, and trial % 6 takes in all three kinds.
TEST_F(BotTest, RespawnsAfter180UpdatesOnTheEdgeBand) {
    for (int trial = 0; trial < 40; ++trial) {
        Bot b(500, 360, trial % 6);
        b.take_damage(60);
        ASSERT_FALSE(b.alive);
        // Stops after update 179 with the bot still dead. The separate call below is the 180th and
        // must bring it back.
        for (int i = 1; i < 180; ++i) {
            b.update({}, &projs);
            ASSERT_FALSE(b.alive) << i;
        }
        b.update({}, &projs);
        ASSERT_TRUE(b.alive);
        EXPECT_EQ(b.hp, 60);
        // The band lies 60 inside the arena, which spans 40 to 1240 and 40 to 680. One coordinate
        // sits exactly on an edge of that band and the other is a whole number somewhere along it.
        const bool band_x = (b.x == 100 || b.x == 1180) && b.y >= 100 && b.y <= 620;
        const bool band_y = (b.y == 100 || b.y == 620) && b.x >= 100 && b.x <= 1180;
        EXPECT_TRUE(band_x || band_y) << b.x << ", " << b.y;
        EXPECT_EQ(b.x, std::floor(b.x));
        EXPECT_EQ(b.y, std::floor(b.y));
    }
}

// HP is fractional: 59.5 leaves 0.5 and the bot lives, and the next half point brings it to
// exactly 0, which kills. The 48 x 48 rectangle is centred on the position, so its corner is 500 -
// 24 and 360 - 24.
TEST_F(BotTest, DamageKillsAtZero) {
    Bot b(500, 360, 0);
    b.take_damage(59.5);
    EXPECT_TRUE(b.alive);
    b.take_damage(0.5);
    EXPECT_FALSE(b.alive);
    EXPECT_EQ(b.hp, 0);
    EXPECT_EQ(b.get_rect(), (Rect{476, 336, 48, 48}));
}

TEST_F(BotTest, DrawnAsStickFigureOrArt) {
    SurfacePtr s = white_canvas();
    Bot b(400, 300, 0);
    b.draw(s.get());
    EXPECT_EQ(get_pixel(s.get(), 400, 300), COL_NEAR_BLACK);  // the body line
    // The bar is probed near both ends, since a fill that stopped short would show only at the far
    // one.
    EXPECT_EQ(get_pixel(s.get(), 384 + 1, 264 + 2), COL_RED);  // HP bar fill at full HP
    EXPECT_EQ(get_pixel(s.get(), 384 + 30, 264 + 2), COL_RED);

    SurfacePtr art = make_filled_surface(44, 44, Color(0, 160, 0));
    SurfacePtr t = white_canvas();
    Bot a(400, 300, 0, art.get());
    // Half of 60 HP, so the near probe must be filled and the far one must show the empty colour.
    a.hp = 30;
    a.draw(t.get());
    EXPECT_EQ(get_pixel(t.get(), 400, 300), Color(0, 160, 0));
    EXPECT_EQ(get_pixel(t.get(), 384 + 8, 264 + 2), COL_RED);
    EXPECT_EQ(get_pixel(t.get(), 384 + 24, 264 + 2), COL_LIGHT_GRAY);  // half the bar

    SurfacePtr u = white_canvas();
    a.alive = false;
    a.draw(u.get());
    EXPECT_EQ(get_pixel(u.get(), 400, 300), COL_WHITE);
}

// The beam is probed at x 350, halfway between the two bots and clear of both bodies. Drawing
// reads healing_target directly, so no update is needed, but it checks the patient again: an index
// left pointing at a dead bot must not draw a beam.
TEST_F(BotTest, DoctorBeamIsDrawnToALivePatient) {
    std::vector<Bot> bots;
    bots.emplace_back(300, 500, 3);
    bots.emplace_back(400, 500, 0);
    bots[0].healing_target = 1;
    SurfacePtr s = white_canvas();
    bots[0].draw(s.get(), &bots);
    EXPECT_EQ(get_pixel(s.get(), 350, 500), Color(100, 255, 150));
    bots[1].alive = false;
    SurfacePtr t = white_canvas();
    bots[0].draw(t.get(), &bots);
    EXPECT_EQ(get_pixel(t.get(), 350, 500), COL_WHITE);
}

}  // namespace
