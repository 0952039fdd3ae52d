// The solo match's fairness rules as the bots carry them: the calm of the safe
// start, coming back clear of the fighters, and the rising challenge (how long
// a killed bot waits and what it comes back with, by match level).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "combat/bot.h"
#include "combat/bot_threat.h"
#include "combat/particle.h"
#include "combat/player_state.h"
#include "combat/projectile.h"
#include "combat/spawn_spot.h"
#include "combat_test_util.h"

namespace {

class BotChallengeTest : public CombatTest {
protected:
    std::vector<Projectile> projs;
    std::vector<Particle> particles;
};

bool on_edge_band(const Bot& b) {
    const bool side = (b.x == 100 || b.x == 1180) && b.y >= 100 && b.y <= 620;
    const bool top_bottom = (b.y == 100 || b.y == 620) && b.x >= 100 && b.x <= 1180;
    return side || top_bottom;
}

TEST_F(BotChallengeTest, TheThreatStartsAtTheBaseBotAndOnlyEverGrowsUpToItsCaps) {
    const BotThreat base = bot_threat(1);
    EXPECT_EQ(base, BotThreat{}) << "level 1 is the base bot";
    EXPECT_EQ(base.respawn_frames, BOT_RESPAWN_TIME);
    EXPECT_EQ(base.shoot_cd, BOT_SHOOT_CD);
    EXPECT_EQ(base.shot_damage(), BOT_DMG);
    EXPECT_EQ(base.blast_damage(), BOMBER_BLAST_DMG);
    EXPECT_EQ(bot_threat(0), base);
    EXPECT_EQ(bot_threat(-7), base);

    for (int level = 2; level <= MAX_LEVEL; ++level) {
        const BotThreat lo = bot_threat(level - 1), hi = bot_threat(level);
        SCOPED_TRACE(level);
        EXPECT_LE(hi.respawn_frames, lo.respawn_frames);
        EXPECT_GE(hi.hp_scale, lo.hp_scale);
        EXPECT_GE(hi.speed_scale, lo.speed_scale);
        EXPECT_LE(hi.shoot_cd, lo.shoot_cd);
        EXPECT_GE(hi.shot_damage(), lo.shot_damage());
        EXPECT_GE(hi.blast_damage(), lo.blast_damage());
        EXPECT_TRUE(hi != lo) << "every level gained counts";
        EXPECT_GE(hi.respawn_frames, BOT_RESPAWN_MIN);
        EXPECT_LE(hi.hp_scale, BOT_HP_MAX_SCALE);
        EXPECT_LE(hi.speed_scale, BOT_SPEED_MAX_SCALE);
        EXPECT_GE(hi.shoot_cd, BOT_SHOOT_CD_MIN);
        EXPECT_LE(hi.damage_scale, BOT_DMG_MAX_SCALE);
    }
    // Past the level cap nothing grows further.
    EXPECT_EQ(bot_threat(MAX_LEVEL + 5), bot_threat(MAX_LEVEL));
    // At the cap the bots are a threat: clearly tougher than the fighter's
    // shots grew, and the bombers outrun a walking fighter.
    const BotThreat top = bot_threat(MAX_LEVEL);
    EXPECT_LT(top.respawn_frames, BOT_RESPAWN_TIME / 2);
    EXPECT_GT(BOT_MAX_HP * top.hp_scale, BOT_MAX_HP * (PLAYER_BASE_DMG + (MAX_LEVEL - 1) * 3) / double(PLAYER_BASE_DMG));
    EXPECT_GT(BOT_SPEED * 1.45 * top.speed_scale, PLAYER_SPEED);
}

TEST_F(BotChallengeTest, AKilledBotWaitsAsItsThreatSaysAndComesBackWithItsNumbers) {
    BotThreat t = bot_threat(6);
    struct Case {
        int bid;
        double base_speed;
    } cases[] = {{0, BOT_SPEED}, {1, BOT_SPEED * 1.45}, {3, BOT_SPEED * 0.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bid);
        Bot b(500, 360, c.bid);
        b.threat = t;
        b.take_damage(BOT_MAX_HP);
        EXPECT_EQ(b.resp, t.respawn_frames);
        for (int i = 1; i < t.respawn_frames; ++i) b.update({}, &projs);
        ASSERT_FALSE(b.alive) << "still waiting after " << t.respawn_frames - 1 << " updates";
        b.update({}, &projs);
        ASSERT_TRUE(b.alive);
        EXPECT_DOUBLE_EQ(b.max_hp, BOT_MAX_HP * t.hp_scale);
        EXPECT_DOUBLE_EQ(b.hp, b.max_hp);
        EXPECT_DOUBLE_EQ(b.speed, c.base_speed * t.speed_scale);
        EXPECT_EQ(b.life, t);
    }

    // Its weapons are those of the life it came back to.
    Bot shooter(500, 360, 0);
    shooter.threat = t;
    shooter.take_damage(BOT_MAX_HP);
    shooter.resp = 1;
    shooter.update({}, &projs);
    ASSERT_TRUE(shooter.alive);
    shooter.x = 500;
    shooter.y = 360;
    shooter.shoot_cd = 1;
    PlayerState p(700, 360);
    shooter.update({&p}, &projs);
    ASSERT_EQ(projs.size(), 1u);
    EXPECT_EQ(projs[0].damage, t.shot_damage());
    EXPECT_GE(shooter.shoot_cd, t.shoot_cd - 15);
    EXPECT_LE(shooter.shoot_cd, t.shoot_cd + 15);

    Bot bomber(600, 360, 1);
    bomber.life = t;
    PlayerState q(640, 360);
    bomber.update({&q}, &projs);
    EXPECT_EQ(q.hp, PLAYER_MAX_HP - t.blast_damage());

    // A threat raised while alive waits for the bot's next life.
    Bot alive(500, 360, 0);
    alive.threat = t;
    alive.shoot_cd = 1;
    projs.clear();
    alive.update({&p}, &projs);
    EXPECT_EQ(alive.max_hp, BOT_MAX_HP);
    ASSERT_EQ(projs.size(), 1u);
    EXPECT_EQ(projs[0].damage, BOT_DMG);
}

TEST_F(BotChallengeTest, WhileCalmNoKindAttacksAndTheCalmEndsByItself) {
    // A standard bot in range neither fires nor counts down; its first shot
    // comes on the first update after the calm.
    Bot standard(500, 360, 0);
    standard.calm_timer = SAFE_START_FRAMES;
    standard.shoot_cd = 1;
    PlayerState p(700, 360);
    for (int i = 0; i < SAFE_START_FRAMES; ++i) standard.update({&p}, &projs);
    EXPECT_TRUE(projs.empty());
    EXPECT_EQ(standard.shoot_cd, 1);
    EXPECT_EQ(standard.calm_timer, 0);
    EXPECT_LT(dist(standard.x, standard.y, p.x, p.y), 200) << "it closes in meanwhile";
    standard.update({&p}, &projs);
    EXPECT_EQ(projs.size(), 1u);

    // A bomber touching the fighter does not run at it nor blow up while calm.
    Bot bomber(640, 360, 1);
    bomber.calm_timer = 2;
    PlayerState q(660, 360);
    bomber.update({&q}, &projs, nullptr, &particles);
    bomber.update({&q}, &projs, nullptr, &particles);
    EXPECT_TRUE(bomber.alive);
    EXPECT_EQ(q.hp, PLAYER_MAX_HP);
    bomber.x = 640;
    bomber.y = 360;
    bomber.update({&q}, &projs, nullptr, &particles);
    EXPECT_FALSE(bomber.alive);
    EXPECT_EQ(q.hp, PLAYER_MAX_HP - BOMBER_BLAST_DMG);

    // The calm runs out for a dead bot too.
    Bot dead(500, 360, 0);
    dead.calm_timer = 5;
    dead.take_damage(BOT_MAX_HP);
    for (int i = 0; i < 5; ++i) dead.update({}, &projs);
    EXPECT_EQ(dead.calm_timer, 0);
}

TEST_F(BotChallengeTest, AReturningBotKeepsClearOfEveryLiveFighter) {
    // Fighters anywhere, on the band itself and in the corners; a dead one does not count.
    const std::vector<Vec2> spots{{640, 360}, {100, 100}, {1180, 620}, {640, 100}, {100, 360}, {62, 658}, {1218, 62}};
    for (int seed = 0; seed < 300; ++seed) {
        game_random().seed(static_cast<uint32_t>(seed));
        const Vec2 at = spots[static_cast<size_t>(seed) % spots.size()];
        PlayerState p(at.x, at.y);
        PlayerState gone(at.x < 640 ? 1000 : 200, 360);
        gone.alive = false;
        Bot b(500, 360, seed % 6);
        b.spawn_clearance = BOT_SPAWN_CLEARANCE;
        b.take_damage(BOT_MAX_HP);
        for (int i = 0; i < BOT_RESPAWN_TIME && !b.alive; ++i) b.update({&gone, &p}, &projs);
        ASSERT_TRUE(b.alive);
        EXPECT_TRUE(on_edge_band(b)) << b.x << ", " << b.y;
        EXPECT_GE(dist(b.x, b.y, p.x, p.y), BOT_SPAWN_CLEARANCE) << "seed " << seed;
    }
}

TEST(SpawnSpot, TakesTheFirstClearDrawElseTheFarthestOfItsTries) {
    std::vector<Vec2> draws;
    int calls = 0;
    auto from = [&](std::vector<Vec2> seq) {
        draws = std::move(seq);
        calls = 0;
        return [&] { return draws[static_cast<size_t>(calls++) % draws.size()]; };
    };
    const std::vector<Vec2> fighter{{0, 0}};
    EXPECT_EQ(pick_spawn_spot(from({{10, 0}, {500, 0}, {900, 0}}), fighter, 400), (Vec2{500, 0}));
    EXPECT_EQ(calls, 2);
    // Nothing clear: the farthest of the tries.
    EXPECT_EQ(pick_spawn_spot(from({{10, 0}, {0, 150}, {30, 30}}), fighter, 400), (Vec2{0, 150}));
    EXPECT_EQ(calls, SPAWN_SPOT_TRIES);
    // Nothing to keep clear of: one draw, as a plain random spot.
    EXPECT_EQ(pick_spawn_spot(from({{10, 0}, {500, 0}}), {}, 400), (Vec2{10, 0}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pick_spawn_spot(from({{10, 0}, {500, 0}}), fighter, 0), (Vec2{10, 0}));
    EXPECT_EQ(calls, 1);
    // Every fighter counts: the spot must clear the nearest one.
    EXPECT_EQ(pick_spawn_spot(from({{500, 0}, {-500, 0}, {0, 450}}), {{0, 0}, {600, 0}, {-600, 0}}, 400),
              (Vec2{0, 450}));
}

}  // namespace
