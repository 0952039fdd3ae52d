/*
 * Steps a fighter through its inputs and checks movement, shots, charge bars, levels, damage,
 * scripts, items and drawing. Nearly everything passes through apply_input, which counts timers
 * down, moves the fighter and appends new shots to the list it is given. Nothing here moves or
 * removes those shots, so list sizes count every shot fired so far. Order inside a step matters in
 * several tests: timers and passive charge run before the values that depend on them are used.
 */
#include "combat/player_state.h"

#include <algorithm>

#include "combat/bot.h"
#include "platform/num.h"
#include "combat/projectile.h"
#include "combat_test_util.h"

namespace {

class PlayerTest : public CombatTest {
protected:
    std::vector<Projectile> projs;

    // One step with only movement.
    void walk(PlayerState& p, double dx, double dy, int steps = 1) {
        // Passes the current facing back in, so walking leaves the aim unchanged, and all three
        // fire buttons stay up.
        for (int i = 0; i < steps; ++i) p.apply_input(dx, dy, p.facing, false, false, false, projs);
    }
    // A fighter at match level `level` (reached through gain_xp, as in a match).
    static PlayerState at_level(int level, int ap_lv = 1) {
        PlayerState p(640, 360, 0, nullptr, nullptr, nullptr, nullptr, ap_lv);
        int total = 0;
        // Repeats the level cost used by gain_xp, cut to a whole number at each level: 80, 108,
        // 145, 196, which makes 529 for level 5. If the curve changes, this sum must change with
        // it or tests will start at the wrong level.
        for (int l = 1; l < level; ++l) total += static_cast<int>(80 * std::pow(1.35, l - 1));
        // One large gain crosses several levels in a single call. It also raises maximum HP, so a
        // level 5 fighter has 160, which the hyper test depends on.
        p.gain_xp(total);
        return p;
    }
};

TEST_F(PlayerTest, StartValues) {
    PlayerState p(640, 360);
    EXPECT_EQ(p.hp, 100);
    EXPECT_EQ(p.max_hp, 100);
    EXPECT_EQ(p.level, 1);
    EXPECT_EQ(p.xp_next, 80);
    EXPECT_EQ(p.state, "idle");
    EXPECT_DOUBLE_EQ(p.pet_x, 600);
    EXPECT_DOUBLE_EQ(p.pet_y, 320);
    EXPECT_EQ(p.active_scripts, default_scripts());
    EXPECT_EQ(p.proj_dmg(), 12);
    EXPECT_EQ(p.proj_r(), 8);
    EXPECT_EQ(p.get_rect(), (Rect{618, 338, 44, 44}));
}

// The direction is scaled to length 1 before the speed is applied, so a long input such as (3, 4)
// and a weak one such as (0.2, 0) both move 3.6. The buff multiplies that by 1.4, giving 5.04.
TEST_F(PlayerTest, EveryDirectionWalksAtOneSpeed) {
    struct Case {
        double dx, dy;
        bool speed_buff;
        double expected;
    } cases[] = {
        {1, 1, false, 3.6},  // diagonal keyboard input: 3.6, not 5.09
        {1, 0, false, 3.6},    {0, -1, false, 3.6}, {-1, 1, false, 3.6},
        {3, 4, false, 3.6},    {0.2, 0, false, 3.6},  // any input length
        {1, 1, true, 3.6 * 1.4},
    };
    for (const Case& c : cases) {
        PlayerState p(640, 360);
        if (c.speed_buff) p.speed_buff_timer = 100;
        walk(p, c.dx, c.dy);
        EXPECT_NEAR(dist(p.x, p.y, 640, 360), c.expected, 1e-9) << c.dx << "," << c.dy;
        EXPECT_EQ(p.state, "walking");
    }
}

TEST_F(PlayerTest, SpeedBuffEndsOnTheStepItRunsOut) {
    PlayerState p(640, 360);
    p.speed_buff_timer = 1;  // falls to 0 before the speed is chosen
    walk(p, 1, 0);
    EXPECT_NEAR(p.x, 643.6, 1e-9);
}

TEST_F(PlayerTest, WallsHoldTheWholeBodyInside) {
    struct Case {
        double dx, dy, x, y;
    } cases[] = {
        {-1, 0, 40 + 22, 360},  // left wall: left + 22
        {1, 0, 1240 - 22, 360},
        {0, -1, 640, 40 + 22},
        {0, 1, 640, 680 - 22},
    };
    for (const Case& c : cases) {
        PlayerState p(640, 360);
        // 400 steps of 3.6 make 1440, more than the width of the arena, so the wall is sure to be
        // reached and pushed against.
        walk(p, c.dx, c.dy, 400);
        EXPECT_DOUBLE_EQ(p.x, c.x);
        EXPECT_DOUBLE_EQ(p.y, c.y);
    }
}

// The first shot leaves at once and each later one 18 steps after the last. The loop ends at step
// 54, just before a fourth shot would be due at 55.
TEST_F(PlayerTest, HeldFireShootsOnSteps1_19_37) {
    PlayerState p(640, 360);
    std::vector<int> fired;
    for (int step = 1; step <= 54; ++step) {
        const size_t before = projs.size();
        p.apply_input(0, 0, 0.5, true, false, false, projs);
        if (projs.size() > before) fired.push_back(step);
    }
    EXPECT_EQ(fired, (std::vector<int>{1, 19, 37}));
    const Projectile& s = projs.front();
    EXPECT_DOUBLE_EQ(s.vx, std::cos(0.5) * 7.5);
    EXPECT_EQ(s.radius, 8);
    EXPECT_EQ(s.damage, 12);
    EXPECT_EQ(s.life, 90);
    EXPECT_EQ(s.owner_id, 0);
}

TEST_F(PlayerTest, AttackingLookLastsTenStandingSteps) {
    PlayerState p(640, 360);
    p.apply_input(0, 0, 0, true, false, false, projs);
    // The look outlasts the firing step by ten standing steps.
    for (int i = 0; i < 10; ++i) walk(p, 0, 0);
    EXPECT_EQ(p.state, "attacking");
    walk(p, 0, 0);
    EXPECT_EQ(p.state, "idle");
    p.state = "attacking";
    // Five steps of the attacking look would remain for a standing fighter, so only the movement
    // can end it.
    p.atk_timer = 5;
    walk(p, 1, 0);  // moving always walks
    EXPECT_EQ(p.state, "walking");
}

TEST_F(PlayerTest, SuperNeedsAFullBar) {
    // The passive charge (+0.06) runs before the super test, so a bar that
    // reads 99.99 at the test started the step at 99.93.
    PlayerState p = at_level(5);
    ASSERT_TRUE(p.super_unlocked);
    p.super_charge = 99.93;
    // The fire button stays up, so the empty list speaks for the super alone. The bar keeps its
    // 99.99: a refused super costs nothing.
    p.apply_input(0, 0, 0, false, true, false, projs);
    EXPECT_NEAR(p.super_charge, 99.99, 1e-9);
    EXPECT_TRUE(projs.empty());

    p.super_charge = 100;
    p.apply_input(0, 0, 1.0, false, true, false, projs);
    EXPECT_EQ(p.super_charge, 0);
    ASSERT_EQ(projs.size(), 1u);
    EXPECT_TRUE(projs[0].is_super);
    EXPECT_EQ(projs[0].life, 135);
    EXPECT_DOUBLE_EQ(std::hypot(projs[0].vx, projs[0].vy), 5.5);
    EXPECT_EQ(p.state, "attacking");
    EXPECT_EQ(p.atk_timer, 20);

    // A locked super does nothing, whatever the charge.
    PlayerState low = at_level(4);
    low.super_charge = 100;
    std::vector<Projectile> none;
    low.apply_input(0, 0, 0, false, true, false, none);
    EXPECT_TRUE(none.empty());
}

// A hit adds 20 and a step adds 0.06, both only once the super is unlocked at level 5. The bar is
// capped: 95 + 20 stays at 100.
TEST_F(PlayerTest, SuperChargesOnlyOnceUnlocked) {
    PlayerState four = at_level(4);
    walk(four, 0, 0, 10);
    four.on_hit();
    EXPECT_EQ(four.super_charge, 0);

    PlayerState five = at_level(5);
    walk(five, 0, 0);
    EXPECT_NEAR(five.super_charge, 0.06, 1e-12);
    five.on_hit();
    EXPECT_NEAR(five.super_charge, 20.06, 1e-12);
    five.super_charge = 95;
    five.on_hit();
    EXPECT_EQ(five.super_charge, 100);
}

// The hyper is fired here with both bars full and empties both. Its gate is the Art Pass level
// given to the constructor, not the match level, which is 5 in every row.
TEST_F(PlayerTest, HyperIsGatedByArtPassLevel20) {
    struct Case {
        int ap_lv;
        bool fires;
    } cases[] = {{19, false}, {20, true}, {30, true}};
    for (const Case& c : cases) {
        PlayerState p = at_level(5, c.ap_lv);
        // at_level leaves the fighter at full health. Lowering it to 100 makes room for the 40 HP
        // the hyper gives back.
        p.hp = 100;
        p.super_charge = 100;
        p.hyper_charge = 100;
        std::vector<Projectile> out;
        p.apply_input(0, 0, 0, false, false, true, out);
        ASSERT_EQ(out.size(), c.fires ? 1u : 0u) << c.ap_lv;
        if (!c.fires) continue;
        EXPECT_TRUE(out[0].is_hyper);
        EXPECT_EQ(out[0].life, 180);
        EXPECT_EQ(out[0].radius, 60);
        EXPECT_EQ(out[0].damage, 168);
        EXPECT_EQ(p.super_charge, 0);
        EXPECT_EQ(p.hyper_charge, 0);
        EXPECT_EQ(p.hp, 140);  // +40, below max HP 160
        EXPECT_EQ(p.atk_timer, 30);
    }
}

// The fighter meets every condition for the hyper, so its untouched bar shows that the super took
// precedence. The normal shot is independent of both and is added to the list first.
TEST_F(PlayerTest, SuperAndHyperTogetherFireOnlyTheSuper) {
    PlayerState p = at_level(5, 20);
    p.super_charge = 100;
    p.hyper_charge = 100;
    p.apply_input(0, 0, 0, true, true, true, projs);
    ASSERT_EQ(projs.size(), 2u);  // a normal shot and the super
    EXPECT_FALSE(projs[0].is_super);
    EXPECT_TRUE(projs[1].is_super);
    EXPECT_EQ(p.hyper_charge, 100);
}

// At match level 1 the super is still locked, yet each hit adds 8 to the hyper bar.
TEST_F(PlayerTest, HyperChargesFromHitsBeforeTheSuperUnlocks) {
    PlayerState p(640, 360, 0, nullptr, nullptr, nullptr, nullptr, 20);
    p.on_hit();
    EXPECT_EQ(p.hyper_charge, 8);
    EXPECT_EQ(p.super_charge, 0);
}

// Each level adds 15 to maximum HP and raises the next cost by 1.35, cut to a whole number.
// Reaching level 10 takes 3171 in total, so 5000 leaves 5000 - 3171 = 1829. Current HP never
// passes the new maximum: the heal at 80 XP stops at 115.
TEST_F(PlayerTest, GainXpFollowsTheLevelCurve) {
    struct Case {
        int amt, level, xp, xp_next, max_hp, hp, level_ups;
        bool super_unlocked;
    } cases[] = {
        {79, 1, 79, 80, 100, 100, 0, false},
        {80, 2, 0, 108, 115, 115, 1, false},
        {200, 3, 12, 145, 130, 130, 2, false},  // 200 - 80 - 108
        {400, 4, 67, 196, 145, 145, 3, false},
        {529, 5, 0, 265, 160, 160, 4, true},
        {3171, 10, 0, 0, 235, 235, 9, true},
        {5000, 10, 1829, 0, 235, 235, 9, true},  // leftover stays at level 10
    };
    for (const Case& c : cases) {
        PlayerState p(640, 360);
        p.gain_xp(c.amt);
        EXPECT_EQ(p.level, c.level) << c.amt;
        EXPECT_EQ(p.xp, c.xp) << c.amt;
        // At level 10 there is no next level, so the zeros in the last two rows are only fillers
        // and are not compared.
        if (c.level < 10) {
            EXPECT_EQ(p.xp_next, c.xp_next) << c.amt;
        }
        EXPECT_EQ(p.max_hp, c.max_hp) << c.amt;
        EXPECT_EQ(p.hp, c.hp) << c.amt;
        EXPECT_EQ(p.level_up_occurred, c.level_ups) << c.amt;
        EXPECT_EQ(p.super_unlocked, c.super_unlocked) << c.amt;
    }
}

TEST_F(PlayerTest, LevelUpHealsThirtyAndMaxLevelIgnoresXp) {
    PlayerState p(640, 360);
    p.hp = 40;
    p.gain_xp(80);
    EXPECT_EQ(p.hp, 70);
    // A fighter already at level 10 drops the whole gain. That differs from the 5000 row above,
    // where the surplus came from the same gain that reached the level.
    PlayerState top = at_level(10);
    const int xp = top.xp;
    top.gain_xp(500);
    EXPECT_EQ(top.xp, xp);
    EXPECT_EQ(top.level, 10);
}

// Normal damage is 12 plus 3 per level gained and the radius 8 plus 1. The super has three times
// the radius and four times the damage, the hyper five and seven times. Level 6 gives 27 and 13,
// so the super is 39 and 108 and the hyper 65 and 189.
TEST_F(PlayerTest, ShotsGrowWithLevel) {
    // level, normal damage / radius, super radius / damage, hyper radius / damage
    struct Case {
        int level, dmg, r, sr, sd, hr, hd;
    } cases[] = {
        {1, 12, 8, 0, 0, 0, 0},        {4, 21, 11, 0, 0, 0, 0},        {5, 24, 12, 36, 96, 60, 168},
        {6, 27, 13, 39, 108, 65, 189}, {7, 30, 14, 42, 120, 70, 210},  {8, 33, 15, 45, 132, 75, 231},
        {9, 36, 16, 48, 144, 80, 252}, {10, 39, 17, 51, 156, 85, 273},
    };
    for (const Case& c : cases) {
        PlayerState p = at_level(c.level, 20);
        ASSERT_EQ(p.level, c.level);
        EXPECT_EQ(p.proj_dmg(), c.dmg);
        EXPECT_EQ(p.proj_r(), c.r);
        // Below level 5 the super is locked, so those rows hold zeros and only the normal shot is
        // compared.
        if (c.level < 5) continue;
        std::vector<Projectile> out;
        p.super_charge = 100;
        p.apply_input(0, 0, 0, false, true, false, out);
        // The super just fired has emptied this bar, so it is filled again before the hyper.
        p.super_charge = 100;
        p.hyper_charge = 100;
        p.apply_input(0, 0, 0, false, false, true, out);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].radius, c.sr);
        EXPECT_EQ(out[0].damage, c.sd);
        EXPECT_EQ(out[1].radius, c.hr);
        EXPECT_EQ(out[1].damage, c.hd);
    }
}

// The ring needs a hit that does damage and that the fighter survives. A shield or god mode stops
// both damage and ring, and a killing blow leaves none. HP stops at 0 on overkill. Without a shot
// list the damage still counts and only the ring is left out.
TEST_F(PlayerTest, DamageAndPanicExplode) {
    struct Case {
        const char* name;
        bool panic, shield, god, pass_list;
        int hp, dmg;
        int hp_after;
        bool alive;
        size_t ring;
    } cases[] = {
        {"plain hit", false, false, false, true, 100, 8, 92, true, 0},
        {"panic hit", true, false, false, true, 100, 8, 92, true, 8},
        {"panic without shot list", true, false, false, false, 100, 8, 92, true, 0},
        {"shield blocks all", true, true, false, true, 100, 25, 100, true, 0},
        {"god mode blocks all", true, false, true, true, 100, 25, 100, true, 0},
        {"exactly zero kills, no ring", true, false, false, true, 25, 25, 0, false, 0},
        {"overkill", true, false, false, true, 10, 25, 0, false, 0},
        {"one left survives", true, false, false, true, 26, 25, 1, true, 8},
    };
    for (const Case& c : cases) {
        ActiveScripts s = default_scripts();
        if (c.panic) s["ON HIT"] = "PANIC EXPLODE";
        PlayerState p(640, 360, 1, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr, s);
        p.hp = c.hp;
        p.shield_buff_timer = c.shield ? 100 : 0;
        p.god_mode = c.god;
        std::vector<Projectile> out;
        p.take_damage(c.dmg, c.pass_list ? &out : nullptr);
        EXPECT_EQ(p.hp, c.hp_after) << c.name;
        EXPECT_EQ(p.alive, c.alive) << c.name;
        EXPECT_EQ(out.size(), c.ring) << c.name;
    }
}

TEST_F(PlayerTest, PanicRingShots) {
    ActiveScripts s = default_scripts();
    s["ON HIT"] = "PANIC EXPLODE";
    // Level 3 gives normal shots of 18 damage, so each ring shot does half of that, 9.
    PlayerState p = at_level(3);
    p.active_scripts = s;
    p.pid = 1;
    p.take_damage(5, &projs);
    ASSERT_EQ(projs.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const Projectile& q = projs[static_cast<size_t>(i)];
        // atan2 answers between -pi and pi while i * TAU / 8 runs up to nearly a full turn, so
        // remainder folds the expected angle into the same range. Shot 5, at 5/4 pi, is compared
        // with -3/4 pi.
        EXPECT_NEAR(std::atan2(q.vy, q.vx), std::remainder(i * num::TAU / 8, num::TAU), 1e-9) << i;
        EXPECT_NEAR(std::hypot(q.vx, q.vy), 6.0, 1e-12);
        EXPECT_EQ(q.radius, 6);
        EXPECT_EQ(q.damage, 9);  // 18 // 2
        EXPECT_EQ(q.life, 40);
        EXPECT_EQ(q.owner_id, 1);
        EXPECT_EQ(q.sprite, nullptr);
    }
    // Every damaging hit fires again: no cooldown.
    p.take_damage(5, &projs);
    EXPECT_EQ(projs.size(), 16u);
}

TEST_F(PlayerTest, TripleShotFansNormalShotsOnly) {
    SurfacePtr art = make_surface(22, 22);
    ActiveScripts s = default_scripts();
    s["ON SHOOT"] = "TRIPLE SHOT";
    PlayerState p(640, 360, 0, nullptr, art.get(), nullptr, nullptr, 1, nullptr, nullptr, s);
    // 529 XP is exactly the cost of level 5, which unlocks the super used below.
    p.gain_xp(529);
    p.super_charge = 100;
    p.apply_input(0, 0, 1.0, true, true, false, projs);
    // Three fanned normal shots and one super. The fan spreads 0.22 radians to either side of the
    // aim, lowest angle first, and every shot in it has full damage and size.
    ASSERT_EQ(projs.size(), 4u);
    const double angles[3] = {1.0 - 0.22, 1.0, 1.0 + 0.22};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(std::atan2(projs[i].vy, projs[i].vx), angles[i], 1e-12);
        EXPECT_EQ(projs[i].damage, p.proj_dmg());
        EXPECT_EQ(projs[i].radius, p.proj_r());
        EXPECT_EQ(projs[i].sprite, art.get());
    }
    EXPECT_TRUE(projs[3].is_super);
    EXPECT_NEAR(std::atan2(projs[3].vy, projs[3].vx), 1.0, 1e-12);
}

TEST_F(PlayerTest, PaintTrailLeavesAShotEvery12MovingSteps) {
    ActiveScripts s = default_scripts();
    s["ON SHOOT"] = "PAINT TRAIL";
    PlayerState p(300, 360, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr, s);
    // The same number of steps as in the moving half below, so the difference comes from movement
    // alone.
    walk(p, 0, 0, 60);
    EXPECT_TRUE(projs.empty());  // standing still leaves nothing

    PlayerState m(300, 360, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr, s);
    walk(m, 1, 0, 60);
    // 60 / 12 = 5, with the first on the 12th step. walk never presses fire, so although the
    // script sits under "ON SHOOT" the trail depends on walking.
    ASSERT_EQ(projs.size(), 5u);
    const Projectile& t = projs[0];
    EXPECT_NEAR(t.x, 300 + 12 * 3.6, 1e-9);  // laid at the new position
    EXPECT_EQ(t.vx, 0);
    EXPECT_EQ(t.vy, 0);
    EXPECT_EQ(t.radius, 10);
    EXPECT_EQ(t.damage, 6);
    EXPECT_EQ(t.life, 120);
    EXPECT_EQ(t.sprite, nullptr);
}

TEST_F(PlayerTest, HealWaveHealsTwoEvery60Steps) {
    // Starts from an empty map rather than default_scripts(), so the other triggers are absent,
    // not set to "NONE".
    ActiveScripts s;  // only "ALWAYS": the missing triggers do nothing
    s["ALWAYS"] = "HEAL WAVE";
    PlayerState p(640, 360, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr, s);
    p.hp = 50;
    walk(p, 0, 0, 59);
    EXPECT_EQ(p.hp, 50);
    walk(p, 0, 0);
    EXPECT_EQ(p.hp, 52);
    walk(p, 0, 0, 60);
    EXPECT_EQ(p.hp, 54);
    // 99 + 2 would pass the maximum, so the heal must stop at 100.
    p.hp = 99;
    walk(p, 0, 0, 60);
    EXPECT_EQ(p.hp, 100);
}

// The range is strict: a bot at 600 is ignored and one at 599 is shot at. The hat fires by itself,
// with every button up, and its shot does twice the normal damage, 24.
TEST_F(PlayerTest, CursorHatFiresAtTheNearestLiveBotWithin600) {
    PlayerState p(100, 360);
    p.active_items = {"cursor_hat"};
    std::vector<Bot> bots;
    bots.emplace_back(100, 360, 0);  // dead, ignored even though nearest
    bots.back().alive = false;
    bots.emplace_back(700, 360, 2);  // 600 away: too far
    p.apply_input(0, 0, 0, false, false, false, projs, &bots);
    EXPECT_TRUE(projs.empty());
    // No target means no shot and no cooldown, so the hat can fire on the first step a bot comes
    // into range.
    EXPECT_EQ(p.cursor_hat_cd, 0);

    bots[1].x = 699;  // 599 away
    p.apply_input(0, 0, 0, false, false, false, projs, &bots);
    ASSERT_EQ(projs.size(), 1u);
    const Projectile& c = projs[0];
    EXPECT_TRUE(c.is_cursor_hat);
    EXPECT_NEAR(c.vx, 9.0, 1e-12);
    EXPECT_EQ(c.radius, 12);
    EXPECT_EQ(c.damage, 24);
    EXPECT_EQ(c.life, 120);
    EXPECT_EQ(p.cursor_hat_cd, 240);

    // It waits out its cooldown: 240 steps later it fires again.
    for (int i = 0; i < 239; ++i) p.apply_input(0, 0, 0, false, false, false, projs, &bots);
    EXPECT_EQ(projs.size(), 1u);
    p.apply_input(0, 0, 0, false, false, false, projs, &bots);
    EXPECT_EQ(projs.size(), 2u);

    // Without the item nothing fires.
    PlayerState plain(100, 360);
    std::vector<Projectile> none;
    plain.apply_input(0, 0, 0, false, false, false, none, &bots);
    EXPECT_TRUE(none.empty());
}

TEST_F(PlayerTest, PetFollowsBehindTheFighter) {
    SurfacePtr pet = make_filled_surface(28, 28, Color(200, 0, 200));
    PlayerState p(640, 360, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, pet.get());
    p.apply_input(0, 0, 0, false, false, false, projs);
    // Target (608, 360); start (600, 320); 8 % of the gap.
    EXPECT_NEAR(p.pet_x, 600 + 8 * 0.08, 1e-12);
    EXPECT_NEAR(p.pet_y, 320 + 40 * 0.08, 1e-12);
    EXPECT_NEAR(p.pet_bob, std::sin(0.1) * 3, 1e-12);

    // Without pet art the position is not updated and stays at its starting value.
    PlayerState petless(640, 360);
    petless.apply_input(0, 0, 0, false, false, false, projs);
    EXPECT_DOUBLE_EQ(petless.pet_x, 600);
}

TEST_F(PlayerTest, TimersCountDown) {
    PlayerState p(640, 360);
    p.shield_buff_timer = 2;
    p.popup_msg_timer = 1;
    p.music_box_cd = 120;
    walk(p, 0, 0);
    EXPECT_EQ(p.shield_buff_timer, 1);
    EXPECT_EQ(p.popup_msg_timer, 0);
    EXPECT_EQ(p.music_box_cd, 119);
    EXPECT_EQ(p.ftick, 1);
}

// ---- Drawing ----

TEST_F(PlayerTest, FallbackBodyColours) {
    struct Case {
        int pid;
        bool attacking;
        Color body, marker;
    } cases[] = {{0, false, COL_BLUE, COL_BLUE}, {1, false, COL_CYAN, COL_CYAN}, {0, true, COL_RED, COL_BLUE}};
    // Attacking turns the body red but leaves the ring of the aim marker in the player's own
    // colour. The shadow is 255 * (1 - 30 / 255) = 225 in every channel.
    for (const Case& c : cases) {
        SurfacePtr s = white_canvas();
        PlayerState p(640, 360, c.pid);
        if (c.attacking) p.state = "attacking";
        p.draw(s.get());
        EXPECT_EQ(get_pixel(s.get(), 640, 360), c.body);
        EXPECT_EQ(get_pixel(s.get(), 670, 360), COL_WHITE);    // aim marker centre, 30 out
        EXPECT_EQ(get_pixel(s.get(), 673, 360), c.marker);     // its ring
        EXPECT_EQ(get_pixel(s.get(), 640, 360 + 22 + 4), Color(225, 225, 225));  // shadow: black at alpha 30 on white
    }
}

TEST_F(PlayerTest, ArtIsTintedRedWhileAttacking) {
    SurfacePtr art = make_surface(44, 44);
    // The transparent right half lets the canvas show through, which separates the effect of the
    // tint on drawn pixels from its effect on empty ones.
    fill_rect(art.get(), Rect{0, 0, 22, 44}, Color(0, 160, 0));  // left half drawn, right half transparent
    PlayerState p(640, 360, 0, art.get());
    SurfacePtr idle = white_canvas();
    p.draw(idle.get());
    EXPECT_EQ(get_pixel(idle.get(), 630, 360), Color(0, 160, 0));
    EXPECT_EQ(get_pixel(idle.get(), 650, 360), COL_WHITE);

    p.state = "attacking";
    SurfacePtr hit = white_canvas();
    p.draw(hit.get());
    const Color drawn = get_pixel(hit.get(), 630, 360);
    // Bounds rather than exact colours, since the blended result depends on rounding. The red
    // covers the whole rectangle of the art, so even the empty half is coloured.
    EXPECT_GT(drawn.r, 40);  // red laid over the green
    EXPECT_LT(drawn.g, 160);
    const Color empty = get_pixel(hit.get(), 650, 360);  // the transparent part turns pink
    EXPECT_GE(empty.r, 250);
    EXPECT_LT(empty.g, 230);
    EXPECT_GT(empty.g, 200);
    EXPECT_EQ(empty.g, empty.b);
}

TEST_F(PlayerTest, OrbitOrbAndShieldAura) {
    ActiveScripts s = default_scripts();
    s["ALWAYS"] = "ORBIT SHIELD";
    PlayerState p(640, 360, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr, s);
    // Facing left puts the marker at x 610, while the orb is at 676 on the right.
    p.facing = num::PI;  // keep the aim marker out of the way
    p.shield_buff_timer = 10;
    SurfacePtr c = white_canvas();
    p.draw(c.get());
    // ftick 0: the orb sits 36 to the right.
    EXPECT_EQ(p.orbit_orb_pos().x, 676);
    EXPECT_EQ(get_pixel(c.get(), 676, 360), COL_WHITE);
    EXPECT_EQ(get_pixel(c.get(), 682, 360), COL_CYAN);
    // Aura rings at radius 22..26 below the fighter.
    EXPECT_EQ(get_pixel(c.get(), 640, 360 - 25), Color(0, 220, 255));

    p.alive = false;
    // The script is still set and so is the shield timer, so being dead is the only reason the orb
    // disappears.
    SurfacePtr d = white_canvas();
    p.draw(d.get());
    EXPECT_EQ(get_pixel(d.get(), 682, 360), COL_WHITE);  // no orb for a dead fighter
}

TEST_F(PlayerTest, LevelBadgeAppearsAboveLevel1) {
    // The badge's top-left is at (rect right - 2, rect top - 8) = (660, 330).
    auto gold_pixels = [](SDL_Surface* s) {
        int n = 0;
        for (int y = 330; y < 338; ++y)
            for (int x = 660; x < 690; ++x) n += get_pixel(s, x, y) == COL_GOLD;
        return n;
    };
    PlayerState p(640, 360);
    SurfacePtr one = white_canvas();
    p.draw(one.get());
    EXPECT_EQ(gold_pixels(one.get()), 0);
    // Set directly, without gain_xp, so that nothing but the level differs between the two
    // drawings.
    p.level = 2;
    SurfacePtr two = white_canvas();
    p.draw(two.get());
    EXPECT_GT(gold_pixels(two.get()), 40);
    // One column left of the badge's edge, so gold here would mean the badge had been placed too
    // far left.
    EXPECT_NE(get_pixel(two.get(), 659, 334), COL_GOLD);
}

}  // namespace
