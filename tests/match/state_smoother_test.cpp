// The guest's drawing between the host's states: blending the last two,
// entities that appear or vanish, jumps drawn as jumps, a new match, and the
// steadiness of a fighter that walks at a constant speed.
#include "match/state_smoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "combat/combat_test_util.h"
#include "match/match_state.h"
#include "match/multi_match.h"

namespace {

class Smoother : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        m.player.emplace(100, 100, 1);
        m.remote_player.emplace(500, 300, 0);
        m.bots.emplace_back(300, 300, 0);
    }
    // The host's state at host frame `frame` has just been applied.
    void push(int frame) { s.push(m, frame); }
    // Where the remote fighter is drawn now.
    double drawn_remote_x() {
        StateSmoother::Placement p(s, m);
        return m.remote_player->x;
    }

    MatchState m;
    StateSmoother s;
};

TEST_F(Smoother, DrawsBetweenTheLastTwoStatesOneFrameAtATime) {
    push(10);
    s.advance();
    EXPECT_EQ(drawn_remote_x(), 500) << "the first state is drawn as it is";
    m.remote_player->x = 508;
    push(12);
    s.advance();
    EXPECT_DOUBLE_EQ(*s.clock(), 11);
    EXPECT_DOUBLE_EQ(drawn_remote_x(), 504);
    s.advance();
    EXPECT_DOUBLE_EQ(drawn_remote_x(), 508);
    s.advance();
    EXPECT_DOUBLE_EQ(drawn_remote_x(), 508) << "never past the newest state";
    EXPECT_EQ(m.remote_player->x, 508) << "the fighter's own position comes back after drawing";
}

TEST_F(Smoother, ALateStateIsBlendedFromWhereTheClockStands) {
    push(10);
    m.remote_player->x = 520;
    push(14);  // one state was skipped
    s.advance();
    EXPECT_DOUBLE_EQ(drawn_remote_x(), 505);
}

TEST_F(Smoother, ABotThatRespawnsOrJumpsIsDrawnAtItsNewSpot) {
    push(10);
    m.bots[0].alive = false;
    m.bots[0].x = 310;
    push(12);
    s.advance();
    {
        StateSmoother::Placement p(s, m);
        EXPECT_EQ(m.bots[0].x, 310) << "dead: nothing to blend";
    }
    m.bots[0].alive = true;
    m.bots[0].x = 900;  // respawned elsewhere
    push(14);
    s.advance();
    {
        StateSmoother::Placement p(s, m);
        EXPECT_EQ(m.bots[0].x, 900);
    }
    m.bots[0].x = 850;  // far more than a bot walks in two frames
    push(16);
    s.advance();
    {
        StateSmoother::Placement p(s, m);
        EXPECT_EQ(m.bots[0].x, 850);
    }
    m.bots[0].x = 854;  // walking again
    push(18);
    s.advance();
    StateSmoother::Placement p(s, m);
    EXPECT_DOUBLE_EQ(m.bots[0].x, 852);
}

TEST_F(Smoother, ShotsFollowTheirOwnPathNewOnesAppearAtTheirSpotGoneOnesVanish) {
    m.projectiles.emplace_back(200, 200, 0.0, 7.5, 8, 12, false, false, 0);   // along x
    m.projectiles.emplace_back(600, 200, 0.0, 0.0, 10, 6, false, false, 1);   // standing (paint trail)
    m.projectiles.back().vx = 0;
    push(10);
    // Two frames on: the first moved, the second is gone, a new one came.
    m.projectiles.clear();
    m.projectiles.emplace_back(215, 200, 0.0, 7.5, 8, 12, false, false, 0);
    m.projectiles.emplace_back(400, 400, 0.0, 5.0, 6, 10, false, false, -1);
    push(12);
    s.advance();
    StateSmoother::Placement p(s, m);
    ASSERT_EQ(m.projectiles.size(), 2u);
    EXPECT_DOUBLE_EQ(m.projectiles[0].x, 207.5);
    EXPECT_EQ(m.projectiles[1].x, 400) << "new in this state: at its spot";
    EXPECT_EQ(m.projectiles[1].y, 400);
}

TEST_F(Smoother, AShotThatDidNotGoWhereItsSpeedTookItIsANewShot) {
    m.projectiles.emplace_back(200, 200, 0.0, 7.5, 8, 12, false, false, 0);
    push(10);
    m.projectiles[0].x = 260;  // another shot of the same kind, far from the first's path
    push(12);
    s.advance();
    StateSmoother::Placement p(s, m);
    EXPECT_EQ(m.projectiles[0].x, 260);
}

TEST_F(Smoother, ANewMatchOrALongStallStartsAfresh) {
    push(500);
    m.remote_player->x = 600;
    push(2);  // a restarted match counts from the start again
    s.advance();
    EXPECT_EQ(drawn_remote_x(), 600);
    EXPECT_DOUBLE_EQ(*s.clock(), 2);
    m.remote_player->x = 640;
    push(100);  // long after
    s.advance();
    EXPECT_EQ(drawn_remote_x(), 640);
}

TEST_F(Smoother, APausedHostsRepeatedStatesHoldStill) {
    push(10);
    m.remote_player->x = 508;
    push(12);
    s.advance();
    s.advance();
    push(12);
    push(12);
    s.advance();
    EXPECT_DOUBLE_EQ(drawn_remote_x(), 508);
}

TEST_F(Smoother, SettleShowsTheNewestState) {
    push(10);
    m.remote_player->x = 508;
    push(12);
    s.settle();
    EXPECT_EQ(drawn_remote_x(), 508);
}

TEST_F(Smoother, EntitiesTheStatesDoNotDescribeStayPut) {
    push(10);
    m.remote_player->x = 508;
    push(12);
    m.bots.emplace_back(50, 50, 1);  // the list changed since
    m.projectiles.emplace_back(70, 70, 0.0, 1.0, 8, 12);
    StateSmoother::Placement p(s, m);
    EXPECT_EQ(m.bots[0].x, 300);
    EXPECT_EQ(m.projectiles[0].x, 70);
}

// Per-frame steps of the drawn position: their standard deviation.
double step_deviation(const std::vector<double>& xs) {
    std::vector<double> d;
    for (size_t i = 1; i < xs.size(); ++i) d.push_back(xs[i] - xs[i - 1]);
    double mean = 0;
    for (double v : d) mean += v;
    mean /= double(d.size());
    double var = 0;
    for (double v : d) var += (v - mean) * (v - mean);
    return std::sqrt(var / double(d.size()));
}

TEST_F(Smoother, AFighterWalkingSteadilyOnTheHostIsDrawnSteadilyOnTheGuest) {
    // The host's fighter walks 3.6 a frame; a state goes out every second frame.
    MatchState host;
    host.player.emplace(200, 300, 0);
    std::vector<double> raw, smooth;
    for (int f = 1; f <= 120; ++f) {
        host.player->x += PLAYER_SPEED;
        host.player->ftick = f;
        if (f % 2 == 0) {
            const int frame = apply_state(m, nlohmann::json::parse(encode_state(host).dump()));
            ASSERT_EQ(frame, f);
            s.push(m, frame);
        }
        s.advance();
        if (f <= 4) continue;  // from the fighter's first drawn steps on
        raw.push_back(m.remote_player->x);
        smooth.push_back(drawn_remote_x());
    }
    const double raw_sd = step_deviation(raw), smooth_sd = step_deviation(smooth);
    std::printf("drawn step deviation: raw %.3f px, smoothed %.3f px\n", raw_sd, smooth_sd);
    EXPECT_GT(raw_sd, 1.5);
    EXPECT_LT(smooth_sd, 0.1);
}

}  // namespace
