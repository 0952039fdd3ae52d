/*
 * Plays solo matches step by step and checks how bots, shots, the fighter, candies, rewards and
 * sound cues act on one another inside one MatchState. A test builds a match with start_solo_game,
 * places bots or projectiles by hand, advances it with solo_step, then reads both the returned
 * result and the changed state. One fixture starts the match and parks the bots before the test
 * body runs; the other leaves the start to each test, since spawn places and the calm start are
 * what it measures. The tick number drives the candy clock and the frozen flag holds the enemies
 * still, so a test picks both to isolate one rule.
 */
#include "match/solo_match.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "combat/combat_test_util.h"
#include "combat/bot_threat.h"
#include "combat/progression.h"

namespace {

// A fresh match with the bots parked far from the fighter and from each other,
// so a test places exactly what it needs.
class SoloMatchTest : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        start_solo_game(m, SoloSetup{});
        for (size_t i = 0; i < m.bots.size(); ++i) park(m.bots[i], i);
    }
    static void park(Bot& b, size_t i) {
        // Six bots land at x 100, 300 and so on to 1100. The fighter starts at (640, 360), so the
        // nearest bot, at (700, 620), is about 267 pixels away, and a shot placed at (300, 300)
        // overlaps no bot until a test moves one there.
        b.x = 100 + 200.0 * static_cast<double>(i);
        b.y = 620;
        b.shoot_cd = 100000;  // no bot shots unless a test wants them
    }
    // A shot of the fighter's at (x, y), standing still.
    Projectile fighter_shot(double x, double y, int damage = 12) {
        Projectile s(x, y, 0.0, 0.0, 8, damage, false, false, 0);
        return s;
    }
    Projectile bot_shot(double x, double y, int damage = BOT_DMG) {
        // The last argument is the owner: -1 here, 0 for the fighter's shot. A negative owner is
        // also how the safe-start test counts bot shots.
        return Projectile(x, y, 0.0, 0.0, BOT_PROJ_RADIUS, damage, false, false, -1);
    }
    // Enemies are frozen by default, so a bot placed by hand is still on its spot when the shot is
    // checked. Tests about candies pass false, because a frozen step brings none.
    SoloStepResult step(long long tick = 1, bool frozen = true) { return solo_step(m, FighterInput{}, tick, frozen); }

    MatchState m;
};

TEST_F(SoloMatchTest, StartBuildsAFreshMatchWithSixNamedBotsInTheBotArea) {
    SoloSetup setup;
    setup.name = "Ann";
    setup.ap_level = 7;
    setup.active_items = {"music_box"};
    // The match is dirtied on purpose with kills, a finished game, a candy and half-moved bars.
    // The checks at the end show that starting again clears each of these, so one MatchState can
    // be reused.
    m.match_kills = 9;
    m.game_over = true;
    m.candies.emplace_back(100, 100);
    m.hud.sb_hp.display = 0.2;
    m.hud.sb_xp.display = 0.7;
    start_solo_game(m, std::move(setup));
    ASSERT_TRUE(m.player);
    EXPECT_EQ(m.player->x, 640);
    EXPECT_EQ(m.player->y, 360);
    EXPECT_EQ(m.player->name, "Ann");
    EXPECT_EQ(m.player->ap_lv, 7);
    EXPECT_EQ(m.player->active_items, std::vector<std::string>{"music_box"});
    ASSERT_EQ(m.bots.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const Bot& b = m.bots[static_cast<size_t>(i)];
        EXPECT_EQ(b.bid, i);
        EXPECT_EQ(b.name, "Bot " + std::to_string(i + 1)) << "named by number whatever their kind";
        EXPECT_GE(b.x, 120);
        EXPECT_LE(b.x, 1160);
        EXPECT_GE(b.y, 120);
        EXPECT_LE(b.y, 600);
        EXPECT_EQ(b.x, std::floor(b.x)) << "whole-number positions";
    }
    EXPECT_FALSE(m.game_over);
    EXPECT_EQ(m.match_kills, 0);
    EXPECT_TRUE(m.candies.empty());
    EXPECT_EQ(m.hud.sb_hp.display, 1.0);
    EXPECT_EQ(m.hud.sb_xp.display, 0.0);
}

TEST_F(SoloMatchTest, WorldOpponentsDressTheBotsInTurn) {
    SoloSetup setup;
    // Two opponents for six bots: bots 0, 2 and 4 become Bea, bots 1, 3 and 5 become Cal, by index
    // modulo the list's size.
    for (const char* name : {"Bea", "Cal"}) {
        WorldOpponent o;
        o.name = name;
        o.char_art = make_filled_surface(44, 44, Color(1, 2, 3));
        setup.opponents.push_back(std::move(o));
    }
    // The setup is moved in, so the art surfaces end up owned by m.opponents. The bots hold only
    // plain pointers to them, which is why the list must live as long as the bots that wear it.
    start_solo_game(m, std::move(setup));
    ASSERT_EQ(m.opponents.size(), 2u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(m.bots[i].name, i % 2 == 0 ? "Bea" : "Cal");
        EXPECT_EQ(m.bots[i].d_char, m.opponents[i % 2].char_art.get()) << "the match keeps the art the bots wear";
    }
}

// The first half puts a dead bot ahead of a live one on the same spot; the second revives it, so
// list order alone decides who takes the 12 damage. Both healths are refilled in between to make
// the second reading independent of the first.
TEST_F(SoloMatchTest, AFighterShotHitsOnlyTheFirstLiveOverlappingBot) {
    m.bots[0].x = m.bots[1].x = 300;
    m.bots[0].y = m.bots[1].y = 300;
    m.bots[0].alive = false;  // dead bots are skipped
    m.projectiles.push_back(fighter_shot(300, 300));
    const SoloStepResult r = step();
    EXPECT_DOUBLE_EQ(m.bots[1].hp, BOT_MAX_HP - 12);
    EXPECT_DOUBLE_EQ(m.bots[2].hp, BOT_MAX_HP);
    EXPECT_TRUE(m.projectiles.empty()) << "the shot died and was removed";
    EXPECT_EQ(r.kills, 0);

    // Two live bots on the spot: only the first in list order is hit.
    m.bots[0].alive = true;
    m.bots[0].hp = m.bots[1].hp = BOT_MAX_HP;
    m.projectiles.push_back(fighter_shot(300, 300));
    step();
    EXPECT_DOUBLE_EQ(m.bots[0].hp, BOT_MAX_HP - 12);
    EXPECT_DOUBLE_EQ(m.bots[1].hp, BOT_MAX_HP);
}

TEST_F(SoloMatchTest, AKillPaysXpDustAndALevelUpPaysItsOwnAward) {
    // Starting 10 XP short means the 40 XP of a single kill crosses the threshold, so one step has
    // to report both rewards.
    m.player->xp = XP_BASE_NEXT - 10;  // the next 40 XP raise the match level
    m.bots[2].x = 300;
    m.bots[2].y = 300;
    m.bots[2].hp = 5;
    m.projectiles.push_back(fighter_shot(300, 300));
    const SoloStepResult r = step();
    EXPECT_FALSE(m.bots[2].alive);
    EXPECT_EQ(r.kills, 1);
    EXPECT_EQ(m.match_kills, 1);
    EXPECT_EQ(m.player->kills, 1);
    EXPECT_EQ(m.player->level, 2);
    // The comparison is sensitive to order: the kill's dust comes first, then the level-up's. They
    // stay separate entries instead of one sum.
    EXPECT_EQ(r.dust_awards, (std::vector<double>{DUST_PER_KILL, DUST_PER_LEVELUP}));
    // Back at zero, the level-up mark has already been used up by the step, so the next step
    // cannot pay for it again.
    EXPECT_EQ(m.player->level_up_occurred, 0);
    // A red burst of 14 sparks marks the kill (beside the orange hit burst).
    EXPECT_TRUE(std::any_of(m.particles.begin(), m.particles.end(),
                            [](const Particle& p) { return p.sparks.size() == 14; }));
}

TEST_F(SoloMatchTest, ABotShotLandsInTheStepTheFighterDies) {
    // Health equal to one shot's damage makes the first shot fatal and leaves the second to meet a
    // fighter already dead. Two bursts of 6 sparks prove that both landed.
    m.player->hp = BOT_DMG;
    m.projectiles.push_back(bot_shot(640, 360));
    m.projectiles.push_back(bot_shot(641, 361));
    const SoloStepResult r = step();
    EXPECT_FALSE(m.player->alive);
    EXPECT_TRUE(m.projectiles.empty()) << "the second shot landed on the dead fighter too";
    EXPECT_EQ(std::count_if(m.particles.begin(), m.particles.end(),
                            [](const Particle& p) { return p.sparks.size() == 6; }),
              2);
    EXPECT_TRUE(r.fighter_died);
    EXPECT_TRUE(m.game_over);
}

TEST_F(SoloMatchTest, AMusicBoxDoesNoDamageButChargesTheSuperAndBursts) {
    m.player->super_unlocked = true;
    m.bots[0].x = 300;
    m.bots[0].y = 300;
    m.bots[1].x = 380;  // 80 away: inside the burst
    m.bots[1].y = 300;
    m.bots[2].x = 460;  // 160 away: outside
    m.bots[2].y = 300;
    Projectile box(300, 300, 0.0, 0.0, 10, 0, false, false, 0);
    box.is_music_box = true;
    m.projectiles.push_back(box);
    step();
    EXPECT_DOUBLE_EQ(m.bots[0].hp, BOT_MAX_HP);
    // The charge is one step's steady gain plus one hit's bonus. Only bot 0 was struck by the box
    // itself; bot 1, caught by the burst alone, adds nothing.
    EXPECT_NEAR(m.player->super_charge, SUPER_CHARGE_RATE + SUPER_HIT_CHARGE, 1e-9);
    EXPECT_TRUE(m.projectiles.empty());
    for (int i : {0, 1}) {
        const Bot& b = m.bots[static_cast<size_t>(i)];
        // Either effect is accepted because the burst picks one for each bot at random: a freeze
        // of 180 frames or a push of 60.
        EXPECT_TRUE(b.stun_timer == 180 || b.repel_timer == 60) << "bot " << i << " frozen or pushed";
    }
    EXPECT_EQ(m.bots[2].stun_timer, 0);
    EXPECT_EQ(m.bots[2].repel_timer, 0);
}

TEST_F(SoloMatchTest, MusicBoxBurstsSplitBetweenFreezeAndPush) {
    std::vector<Bot> bots;
    // The bots fill a 20 by 20 grid from (300, 300) to (319, 319), all within 27 pixels of the
    // burst. The first stands exactly on its centre, so a push must reach speed 5 even at distance
    // zero.
    for (int i = 0; i < 400; ++i) bots.emplace_back(300 + (i % 20), 300 + (i / 20), 0);
    music_box_burst(bots, 300, 300);
    const auto stunned = std::count_if(bots.begin(), bots.end(), [](const Bot& b) { return b.stun_timer == 180; });
    const auto pushed = std::count_if(bots.begin(), bots.end(), [](const Bot& b) {
        return b.repel_timer == 60 && std::abs(std::hypot(b.vx, b.vy) - 5.0) < 1e-9;
    });
    EXPECT_EQ(stunned + pushed, 400);
    // As the two counts add up to 400, these bounds let each lie between 141 and 259, wide enough
    // for chance yet failing if one effect crowds out the other.
    EXPECT_GT(stunned, 140);
    EXPECT_GT(pushed, 140);
}

TEST_F(SoloMatchTest, TheOrbitShieldHurtsOnEveryFrameOfContactWithoutReward) {
    m.player->active_scripts["ALWAYS"] = "ORBIT SHIELD";
    Bot& b = m.bots[0];
    b.hp = 50;
    for (int frame = 0; frame < 3; ++frame) {
        // The orb moves 3 pixels a frame; a bot on it stays in contact.
        const Vec2 orb = m.player->orbit_orb_pos();
        // The bot is put back on the orb before each step, so contact does not depend on how far
        // the orb has turned. Each frame then costs half a normal shot's damage, with no pause
        // between hits.
        b.x = orb.x;
        b.y = orb.y;
        const double before = b.hp;
        const SoloStepResult r = step(1 + frame);
        EXPECT_DOUBLE_EQ(before - b.hp, m.player->proj_dmg() / 2) << "frame " << frame;
        EXPECT_EQ(r.kills, 0);
        EXPECT_TRUE(r.dust_awards.empty());
    }
    // A kill by the orb pays nothing.
    b.hp = 1;
    const Vec2 orb = m.player->orbit_orb_pos();
    b.x = orb.x;
    b.y = orb.y;
    const SoloStepResult r = step(99);
    EXPECT_FALSE(b.alive);
    EXPECT_EQ(r.kills, 0);
    EXPECT_EQ(m.match_kills, 0);
    // Away from the orb nothing happens.
    Bot& far = m.bots[1];
    const double hp = far.hp;
    step(100);
    EXPECT_DOUBLE_EQ(far.hp, hp);
}

TEST_F(SoloMatchTest, CandiesComeOnTheGlobalClockAtMostFourAlive) {
    // A candy comes when the tick is a multiple of 600: none at 599, one at 600 whose cid is that
    // tick, none at 601. Enemies are left unfrozen because a frozen step would hold the candy
    // back.
    step(599, false);
    EXPECT_TRUE(m.candies.empty());
    step(600, false);
    ASSERT_EQ(m.candies.size(), 1u);
    EXPECT_EQ(m.candies[0].cid, 600);
    EXPECT_GE(m.candies[0].x, 100);
    EXPECT_LE(m.candies[0].x, 1180);
    step(601, false);
    EXPECT_EQ(m.candies.size(), 1u);
    // Ticks 1200, 1800 and 2400 raise the count from one to four; 3000 is due as well but finds
    // the field full.
    for (long long t : {1200, 1800, 2400, 3000}) step(t, false);
    EXPECT_EQ(std::count_if(m.candies.begin(), m.candies.end(), [](const Candy& c) { return c.alive; }), 4)
        << "a fifth never comes while four are alive";
    // A taken candy stays as a dead entry and makes room for the next.
    m.candies[0].x = m.player->x + 10;
    m.candies[0].y = m.player->y;
    m.candies[0].candy_type = "cherry";
    m.player->hp = 50;
    step(3001, false);
    EXPECT_FALSE(m.candies[0].alive);
    EXPECT_EQ(m.player->hp, 75);
    EXPECT_EQ(m.player->popup_msg, "+25 HP!");
    EXPECT_EQ(m.player->popup_msg_timer, 60);
    step(3600, false);
    // Five entries are four live candies and the eaten one, so the list's size is not the number
    // of candies in play.
    EXPECT_EQ(m.candies.size(), 5u);
}

TEST_F(SoloMatchTest, FrozenEnemiesStandStillAndNoCandyComesButTheFighterStillKills) {
    const double bx = m.bots[0].x, by = m.bots[0].y;
    m.bots[3].x = 300;
    m.bots[3].y = 300;
    m.bots[3].hp = 1;
    m.projectiles.push_back(fighter_shot(300, 300));
    // Tick 600 would bring a candy in a running step, so the empty list is the freeze at work and
    // not the clock.
    const SoloStepResult r = step(600, true);
    EXPECT_EQ(m.bots[0].x, bx);
    EXPECT_EQ(m.bots[0].y, by);
    EXPECT_TRUE(m.candies.empty());
    EXPECT_EQ(r.kills, 1);
}

TEST_F(SoloMatchTest, ExtraKeyStepsAndTheMusicBoxThrow) {
    m.player->super_unlocked = true;
    m.player->super_charge = SUPER_CHARGE_MAX;
    const int ticks = m.player->ftick;
    // Firing the super runs a step of its own outside the regular one, so ftick rises by one
    // without any call to solo_step here.
    solo_fire_super(m);
    EXPECT_EQ(m.player->ftick, ticks + 1) << "the extra step advances the fighter's timers";
    ASSERT_FALSE(m.projectiles.empty());
    EXPECT_TRUE(m.projectiles.back().is_super);

    EXPECT_FALSE(solo_throw_music_box(m)) << "not carried";
    m.player->active_items = {"music_box"};
    ASSERT_TRUE(solo_throw_music_box(m));
    const Projectile& box = m.projectiles.back();
    EXPECT_TRUE(box.is_music_box);
    EXPECT_EQ(box.life, 80);
    EXPECT_EQ(box.damage, 0);
    EXPECT_EQ(box.radius, 10);
    EXPECT_NEAR(std::hypot(box.vx, box.vy), PROJ_SPEED * 0.7, 1e-9);
    EXPECT_EQ(m.player->music_box_cd, 120);
    // No step ran since the throw, so the cooldown still stands at 120 and the refusal comes from
    // it, not from a missing item.
    EXPECT_FALSE(solo_throw_music_box(m)) << "cooling down";
}

}  // namespace

namespace {

TEST_F(SoloMatchTest, AKillQueuesTheKillSoundOnceAndShotsTheirOwn) {
    m.bots[2].x = 300;
    m.bots[2].y = 300;
    m.bots[2].hp = 5;
    m.projectiles.push_back(fighter_shot(300, 300));
    step();
    EXPECT_EQ(std::count(m.cues.begin(), m.cues.end(), Sfx::bot_killed), 1);
    EXPECT_EQ(std::count(m.cues.begin(), m.cues.end(), Sfx::bot_hit), 0) << "a kill is not also a hit";
    // Cues pile up in the match's list, so it is emptied before each part to make the count of one
    // belong to that step alone.
    m.cues.clear();
    FighterInput fire;
    fire.shoot = true;
    // Called directly because the step helper passes an empty input and could not pull the
    // trigger.
    solo_step(m, fire, 2, true);
    EXPECT_EQ(std::count(m.cues.begin(), m.cues.end(), Sfx::shot), 1);
    m.cues.clear();
    m.player->alive = false;
    step();
    EXPECT_EQ(std::count(m.cues.begin(), m.cues.end(), Sfx::game_over), 1);
}

}  // namespace

namespace {

// The safe start and the rising challenge through the real match set-up and step.
class SoloFairnessTest : public CombatTest {
protected:
    // This fixture has no set-up of its own, so the bots keep the places and calm timers that
    // start_solo_game gave them.
    MatchState m;
};

TEST_F(SoloFairnessTest, EveryBotStartsClearOfTheFighterAndCalmOverManySeeds) {
    // On the narrowest screen (the browser's 960) only the bot area's corners
    // lie the full clearance away; no bot ever starts within 300 there either.
    for (const auto& [width, least] : {std::pair{1280, BOT_SPAWN_CLEARANCE}, std::pair{960, 300.0}}) {
        // The size is set before the match starts because the arena follows the screen, and with
        // it the area the bots may spawn in.
        set_screen_size(width, 720);
        const Rect& a = ARENA_RECT;
        for (uint32_t seed = 0; seed < 400; ++seed) {
            // Seeding before each start makes the spawn places repeatable, so a width and seed
            // named in a failure bring back the same layout.
            game_random().seed(seed);
            start_solo_game(m, SoloSetup{});
            for (const Bot& b : m.bots) {
                ASSERT_GE(dist(b.x, b.y, m.player->x, m.player->y), least)
                    << "width " << width << " seed " << seed << " bot " << b.bid;
                EXPECT_GE(b.x, a.left() + 80);
                EXPECT_LE(b.x, a.right() - 80);
                EXPECT_GE(b.y, a.top() + 80);
                EXPECT_LE(b.y, a.bottom() - 80);
                EXPECT_EQ(b.x, std::floor(b.x));
                EXPECT_EQ(b.calm_timer, SAFE_START_FRAMES);
                EXPECT_EQ(b.spawn_clearance, BOT_SPAWN_CLEARANCE);
                EXPECT_EQ(b.threat, bot_threat(1));
            }
        }
    }
}

TEST_F(SoloFairnessTest, NoBotAttacksInTheFirstTwoSecondsEvenFromPointBlank) {
    start_solo_game(m, SoloSetup{});
    for (size_t i = 0; i < m.bots.size(); ++i) {
        m.bots[i].x = 100 + 200.0 * static_cast<double>(i);
        m.bots[i].y = 620;
        m.bots[i].shoot_cd = 100000;
    }
    Bot& shooter = m.bots[0];  // standard, in range and ready to fire
    shooter.x = m.player->x + 120;
    shooter.y = m.player->y;
    // A cooldown of 1 runs out at once, so during the safe start only the calm timer can be
    // holding this shot back.
    shooter.shoot_cd = 1;
    Bot& bomber = m.bots[1];  // touching the fighter
    bomber.x = m.player->x + 30;
    bomber.y = m.player->y;
    ASSERT_TRUE(bomber.is_bomber());
    long long tick = 1;
    const auto bot_shots = [&] {
        return std::count_if(m.projectiles.begin(), m.projectiles.end(), [](const Projectile& s) { return s.owner_id < 0; });
    };
    for (int frame = 1; frame <= SAFE_START_FRAMES; ++frame) {
        solo_step(m, FighterInput{}, tick++, false);
        ASSERT_EQ(bot_shots(), 0) << "frame " << frame;
        ASSERT_EQ(m.player->hp, PLAYER_MAX_HP) << "frame " << frame;
        ASSERT_TRUE(bomber.alive) << "frame " << frame;
    }
    EXPECT_EQ(m.match_frames, SAFE_START_FRAMES);
    solo_step(m, FighterInput{}, tick++, false);
    EXPECT_EQ(bot_shots(), 1) << "the held shot leaves on the first frame after the safe start";
    // The limit of 120 frames ends the loop even if the bomber survives, letting the check below
    // fail instead of the test hanging.
    for (int frame = 0; frame < 120 && bomber.alive; ++frame) solo_step(m, FighterInput{}, tick++, false);
    EXPECT_FALSE(bomber.alive) << "the bomber runs at the fighter once the safe start is over";
    EXPECT_LT(m.player->hp, PLAYER_MAX_HP);
}

TEST_F(SoloFairnessTest, ABotKilledAtAHigherLevelComesBackSoonerTougherAndClear) {
    start_solo_game(m, SoloSetup{});
    m.player->gain_xp(529);  // match level 5
    ASSERT_EQ(m.player->level, 5);
    for (size_t i = 0; i < m.bots.size(); ++i) {
        m.bots[i].x = 100 + 200.0 * static_cast<double>(i);
        m.bots[i].y = 620;
        m.bots[i].shoot_cd = 100000;
    }
    Bot& b = m.bots[2];
    b.x = 300;
    b.y = 300;
    b.hp = 5;
    m.projectiles.emplace_back(300, 300, 0.0, 0.0, 8, 12, false, false, 0);
    solo_step(m, FighterInput{}, 1, true);
    ASSERT_FALSE(b.alive);
    const BotThreat t = bot_threat(5);
    // The delay is fixed at the moment of death from the threat of match level 5. The killing step
    // was frozen, and the full count is still there to read.
    EXPECT_EQ(b.resp, t.respawn_frames);
    EXPECT_LT(t.respawn_frames, BOT_RESPAWN_TIME);
    int waited = 0;
    // Steps run unfrozen so the countdown moves. Waiting is capped at the base respawn time, which
    // is longer than the expected delay, so a bot that comes back late shows up as a wrong count.
    while (!b.alive && waited < BOT_RESPAWN_TIME) {
        solo_step(m, FighterInput{}, 2 + waited, false);
        ++waited;
    }
    EXPECT_EQ(waited, t.respawn_frames);
    EXPECT_DOUBLE_EQ(b.max_hp, BOT_MAX_HP * t.hp_scale);
    EXPECT_GT(b.max_hp, BOT_MAX_HP);
    EXPECT_GE(dist(b.x, b.y, m.player->x, m.player->y), BOT_SPAWN_CLEARANCE);
}

TEST_F(SoloFairnessTest, TheMatchClockCountsStepsAndAFreshMatchStartsItAgain) {
    start_solo_game(m, SoloSetup{});
    // Steps 0, 2 and 4 are frozen and steps 1 and 3 are not, yet all five count.
    for (int i = 0; i < 5; ++i) solo_step(m, FighterInput{}, i + 1, i % 2 == 0);
    EXPECT_EQ(m.match_frames, 5) << "frozen enemies do not stop the clock";
    // A survival card is left from the old match to show that the new start removes it along with
    // the clock.
    m.survival = SurvivalCard{5, 9, false};
    start_solo_game(m, SoloSetup{});
    EXPECT_EQ(m.match_frames, 0);
    EXPECT_FALSE(m.survival);
}

}  // namespace
