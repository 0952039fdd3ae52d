// The guest's own prediction on its own: states made here, applied as the
// guest applies them, with the host's answer ("ack") set by hand: a small
// correction eased away, a large one and a death shown at once, and answers
// no host could give refused.
#include "match/guest_prediction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "combat/combat_test_util.h"
#include "match/multi_match.h"

using nlohmann::json;

namespace {

FighterInput walk(double dx, double dy = 0.0, double facing = 0.0) {
    FighterInput in;
    in.dx = dx;
    in.dy = dy;
    in.facing = facing;
    return in;
}

class GuestPredictionTest : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        MultiSetup g;
        g.is_host = false;
        g.pvp = true;  // no bots: only the fighters matter here
        start_multi_game(m, g);
    }

    // A state whose guest fighter stands at (x, y), answering input `ack`.
    // `steps` is the host's step count of the fighter (default: the guest's own).
    json state_at(double x, double y, json ack, bool alive = true, int steps = -1) {
        PlayerState host_view = *m.player;
        host_view.x = x;
        host_view.y = y;
        host_view.alive = alive;
        if (steps >= 0) host_view.ftick = steps;
        json s = {{"type", "state"}, {"p1", json(host_view.to_dict())}};
        if (!ack.is_null()) s["ack"] = ack;
        return s;
    }
    // Applies a state as the guest's step does; returns whether it predicts.
    bool receive(const json& s) {
        const GuestPrediction::Held before = m.prediction.hold(*m.player);
        bool applied = false;
        apply_state(m, s, &applied);
        return m.prediction.reconcile(*m.player, s, before, applied);
    }
    // The own fighter's x where it is drawn this frame.
    double drawn_x() {
        GuestPrediction::Placement placed(m.prediction, &*m.player);
        return m.player->x;
    }

    MatchState m;
};

TEST_F(GuestPredictionTest, NothingIsPredictedUntilTheHostAnswersThenInputActsAtOnce) {
    const double x0 = m.player->x;
    const long long first = m.prediction.record(*m.player, walk(1));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(m.player->x, x0) << "before any answer the guest waits for the host, as it always did";
    EXPECT_FALSE(receive(state_at(x0, 360, nullptr))) << "a state without an answer predicts nothing";
    EXPECT_FALSE(m.prediction.active());

    ASSERT_TRUE(receive(state_at(x0, 360, 1)));
    EXPECT_EQ(m.player->x, x0) << "every input sent is answered: the host's spot as it is";
    const long long second = m.prediction.record(*m.player, walk(0, -1, 1.2));
    EXPECT_EQ(second, 2);
    EXPECT_DOUBLE_EQ(m.player->y, 360 - PLAYER_SPEED) << "the input moves the fighter in the frame it is read";
    EXPECT_DOUBLE_EQ(m.player->facing, 1.2);
    EXPECT_EQ(m.player->state, WALKING);
    EXPECT_EQ(m.player->hp, PLAYER_MAX_HP);

    // The host's word without an answer again: back to its positions as they come.
    EXPECT_FALSE(receive(state_at(500, 300, nullptr)));
    EXPECT_EQ(m.player->x, 500);
    m.prediction.record(*m.player, walk(1));
    EXPECT_EQ(m.player->x, 500);
}

TEST_F(GuestPredictionTest, ASmallCorrectionIsEasedAwayALargeOneAndADeathSnap) {
    const double x0 = m.player->x, y0 = m.player->y;
    m.prediction.record(*m.player, walk(0));  // 1
    ASSERT_TRUE(receive(state_at(x0, y0, 1)));
    m.prediction.record(*m.player, walk(1));  // 2: predicted at x0 + 3.6

    // The host saw input 2 start one step later: 3 pixels short of the prediction.
    ASSERT_TRUE(receive(state_at(x0 + PLAYER_SPEED - 3, y0, 2)));
    EXPECT_NEAR(m.prediction.last_correction_px(), 3.0, 0.05);
    EXPECT_NEAR(m.player->x, x0 + PLAYER_SPEED - 3, 0.05) << "the host's word is where the fighter is";
    EXPECT_NEAR(drawn_x(), x0 + PLAYER_SPEED, 0.05) << "but it is drawn where it was, at first";
    double last = drawn_x();
    for (int f = 0; f < GuestPrediction::BLEND_FRAMES; ++f) {
        m.prediction.advance();
        const double now = drawn_x();
        EXPECT_LT(now, last) << "frame " << f;
        last = now;
    }
    EXPECT_NEAR(last, m.player->x, 1e-9) << "eased away within a few frames";
    EXPECT_NEAR(m.player->x, x0 + PLAYER_SPEED - 3, 0.05) << "drawing never moved the fighter itself";

    // A knock-back of 40 pixels is shown at once.
    m.prediction.record(*m.player, walk(0));  // 3
    ASSERT_TRUE(receive(state_at(x0 - 40, y0, 3)));
    EXPECT_NEAR(m.prediction.last_correction_px(), 40 + PLAYER_SPEED - 3, 0.1);
    EXPECT_NEAR(drawn_x(), x0 - 40, 0.05);

    // Down: nothing walks any more, and nothing is eased.
    m.prediction.record(*m.player, walk(1));  // 4
    ASSERT_TRUE(receive(state_at(x0 - 39, y0, 3, false)));
    EXPECT_FALSE(m.player->alive);
    EXPECT_NEAR(drawn_x(), x0 - 39, 0.05);
    m.prediction.record(*m.player, walk(1));
    EXPECT_NEAR(m.player->x, x0 - 39, 0.05);
}

TEST_F(GuestPredictionTest, AnswersNoHostCouldGiveAreRefusedAndThePredictionKept) {
    const double x0 = m.player->x, y0 = m.player->y;
    for (int i = 0; i < 5; ++i) m.prediction.record(*m.player, walk(0));
    ASSERT_TRUE(receive(state_at(x0, y0, 3)));
    m.prediction.record(*m.player, walk(1));  // 6
    const double predicted = x0 + PLAYER_SPEED;
    ASSERT_DOUBLE_EQ(m.player->x, predicted);

    const json bad[] = {-1, 0, 1.5, 3.0, "6", true, json::array({6}), json::object(), 1e30,
                        GuestPrediction::MAX_INPUT_SEQ + 1, std::uint64_t(-1),
                        7,   // beyond what was sent
                        2};  // older than the last answer
    int refused = 0;
    for (const json& ack : bad) {
        EXPECT_TRUE(receive(state_at(900, 600, ack))) << ack.dump();
        EXPECT_EQ(m.prediction.refused_acks(), ++refused) << ack.dump();
        EXPECT_DOUBLE_EQ(m.player->x, predicted) << ack.dump();
        EXPECT_DOUBLE_EQ(m.player->y, y0) << ack.dump();
    }
    // A true answer is taken again.
    EXPECT_TRUE(receive(state_at(700, 300, 6)));
    EXPECT_EQ(m.player->x, 700);
    EXPECT_EQ(m.prediction.refused_acks(), refused);
}

TEST_F(GuestPredictionTest, AnInputTheHostAppliedTwiceOrSkippedMovesNothingWhileWalkingOn) {
    // The host answers each input one frame later and has stepped the fighter
    // once per input (k steps: x0 + (k - 1) steps along), until input 6 comes late (it applies 5 again) and
    // arrives with 7 (it skips 6).
    const double x0 = 400, step = PLAYER_SPEED;
    m.prediction.record(*m.player, walk(1));  // 1
    ASSERT_TRUE(receive(state_at(x0, 360, 1, true, 1)));
    for (int s = 2; s <= 6; ++s) {
        m.prediction.record(*m.player, walk(1));
        ASSERT_TRUE(receive(state_at(x0 + (s - 2) * step, 360, s - 1, true, s - 1)));
        EXPECT_NEAR(m.player->x, x0 + (s - 1) * step, 0.05);
        EXPECT_LT(m.prediction.last_correction_px(), 0.05) << "input " << s;
    }
    m.prediction.record(*m.player, walk(1));  // 7
    // Input 5 twice: one step more than answered.
    ASSERT_TRUE(receive(state_at(x0 + 5 * step, 360, 5, true, 6)));
    EXPECT_NEAR(m.player->x, x0 + 6 * step, 0.05);
    EXPECT_LT(m.prediction.last_correction_px(), 0.05) << "the repeat is allowed for";
    m.prediction.record(*m.player, walk(1));  // 8
    // 6 skipped, 7 applied: the gap is back to the usual.
    ASSERT_TRUE(receive(state_at(x0 + 6 * step, 360, 7, true, 7)));
    EXPECT_NEAR(m.player->x, x0 + 7 * step, 0.05);
    EXPECT_LT(m.prediction.last_correction_px(), 0.05) << "and so is the skip";

    // A stall of many steps is not guessed at: the host's word plus the inputs it has not seen.
    m.prediction.record(*m.player, walk(1));  // 9
    ASSERT_TRUE(receive(state_at(x0 + 19 * step, 360, 8, true, 20)));
    EXPECT_NEAR(m.player->x, x0 + 20 * step, 0.05);
}

TEST(GuestInputNumber, OnlyWholeNumbersInRangeRead) {
    struct Case {
        json msg;
        std::optional<long long> want;
    };
    const Case cases[] = {
        {{{"seq", 1}}, 1},
        {{{"seq", GuestPrediction::MAX_INPUT_SEQ}}, GuestPrediction::MAX_INPUT_SEQ},
        {{{"seq", std::uint64_t(GuestPrediction::MAX_INPUT_SEQ)}}, GuestPrediction::MAX_INPUT_SEQ},
        {{{"seq", 0}}, std::nullopt},
        {{{"seq", -5}}, std::nullopt},
        {{{"seq", 2.0}}, std::nullopt},
        {{{"seq", "2"}}, std::nullopt},
        {{{"seq", nullptr}}, std::nullopt},
        {{{"seq", GuestPrediction::MAX_INPUT_SEQ + 1}}, std::nullopt},
        {{{"seq", std::uint64_t(-1)}}, std::nullopt},
        {{{"other", 3}}, std::nullopt},
        {json::array({1}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(GuestPrediction::read_input_number(c.msg, "seq"), c.want) << c.msg.dump();
}

TEST_F(GuestPredictionTest, TheHostsHasteCarriesIntoThePredictionAndIsBounded) {
    const double x0 = m.player->x;
    m.prediction.record(*m.player, walk(0));  // 1
    json s = state_at(x0, 360, 1);
    s["haste"] = 100;
    ASSERT_TRUE(receive(s));
    m.prediction.record(*m.player, walk(1));
    EXPECT_DOUBLE_EQ(m.player->x, x0 + PLAYER_SPEED * 1.4) << "a hasted fighter walks faster on the host too";
    long long sent = 2;
    for (const json& odd : {json(-5), json("lots"), json(1.5), json(1e9)}) {
        s = state_at(x0, 360, sent);
        s["haste"] = odd;
        ASSERT_TRUE(receive(s));
        sent = m.prediction.record(*m.player, walk(1));
        EXPECT_DOUBLE_EQ(m.player->x, x0 + PLAYER_SPEED) << odd.dump() << ": no haste";
    }
    // A whole number past any candy's is cut to the longest haste.
    s = state_at(x0, 360, sent);
    s["haste"] = 1000000000;
    ASSERT_TRUE(receive(s));
    for (int f = 0; f < 10; ++f) sent = m.prediction.record(*m.player, walk(1));
    EXPECT_NEAR(m.player->x, x0 + 10 * PLAYER_SPEED * 1.4, 1e-9);
}

}  // namespace
