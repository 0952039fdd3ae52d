/*
 * Predicts in two places that share one stepping routine: record() steps the fighter by the new
 * input, and reconcile() starts again from the host's record and replays the inputs still
 * unanswered. Timers the record lacks are carried in members between steps, so both paths go
 * through step_own(). For each state the caller takes hold() first, then applies the state, then
 * calls reconcile(). The correction found there only shifts where the fighter is drawn, through
 * Placement, and fades as advance() counts down.
 */
#include "match/guest_prediction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "combat/player_state.h"
#include "combat/projectile.h"
#include "match/solo_match.h"

using nlohmann::json;

void GuestPrediction::reset() { *this = GuestPrediction{}; }

std::optional<long long> GuestPrediction::read_input_number(const json& msg, const char* key) {
    if (!msg.is_object()) return std::nullopt;
    const auto it = msg.find(key);
    if (it == msg.end()) return std::nullopt;
    long long n = 0;
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        // Checked before the cast, so a huge unsigned value cannot turn negative.
        if (u > static_cast<std::uint64_t>(MAX_INPUT_SEQ)) return std::nullopt;
        n = static_cast<long long>(u);
    } else if (it->is_number_integer()) {
        n = it->get<long long>();
    } else {
        return std::nullopt;  // fractions, text and the rest: no input has such a number
    }
    if (n < 1 || n > MAX_INPUT_SEQ) return std::nullopt;
    return n;
}

void GuestPrediction::step_own(PlayerState& own, const std::vector<Kept>& steps) {
    if (steps.empty()) return;
    // A copy runs the host's step: the shots it fires, the health it heals and
    // the timers it counts stay the host's to decide.
    PlayerState sim = own;
    // The host's record does not carry these, so the values left by the last step, or restored by
    // reconcile(), replace whatever `own` holds.
    sim.speed_buff_timer = haste_;
    sim.shoot_cd = shoot_cd_;
    sim.atk_timer = atk_timer_;
    std::vector<Projectile> not_shown;
    for (const Kept& k : steps) {
        sim.apply_input(k.dx, k.dy, k.facing, k.shoot, k.super, k.hyper, not_shown, nullptr);
        not_shown.clear();
    }
    own.x = sim.x;
    own.y = sim.y;
    own.facing = sim.facing;
    own.state = sim.state;
    own.ftick = sim.ftick;
    haste_ = sim.speed_buff_timer;
    shoot_cd_ = sim.shoot_cd;
    atk_timer_ = sim.atk_timer;
}

long long GuestPrediction::record(PlayerState& own, const FighterInput& in) {
    if (next_seq_ < MAX_INPUT_SEQ) ++next_seq_;
    // Keeps the timers as they were before this input acts, so a replay that starts at it can
    // restore them.
    const Kept k{next_seq_, in.dx, in.dy, in.facing, in.shoot, in.super, in.hyper, shoot_cd_, atk_timer_};
    kept_.push_back(k);
    if (kept_.size() > MAX_KEPT_INPUTS) kept_.pop_front();
    if (active_ && own.alive) step_own(own, {k});
    return k.seq;
}

GuestPrediction::Held GuestPrediction::hold(const PlayerState& own) const {
    return Held{own.x, own.y, own.facing, own.state, own.ftick, own.alive};
}

bool GuestPrediction::reconcile(PlayerState& own, const json& state, const Held& before, bool own_record_applied) {
    if (!state.is_object() || !state.contains("ack")) {
        // A host that does not answer with numbers: its word as it is.
        active_ = false;
        offset_frames_ = 0;
        return false;
    }
    const std::optional<long long> ack = read_input_number(state, "ack");
    // The same number twice is accepted, since the host may apply one input in two frames; going
    // backwards or past the last number given out is refused.
    if (!ack || *ack < acked_ || *ack > next_seq_) {
        ++refused_;
        if (active_ && own_record_applied) {
            own.x = before.x;
            own.y = before.y;
            own.facing = before.facing;
            own.state = before.pose;
            own.ftick = before.ftick;
        }
        return active_;
    }
    acked_ = *ack;
    while (!kept_.empty() && kept_.front().seq <= acked_) kept_.pop_front();
    if (!own_record_applied) return active_;  // no new starting point

    haste_ = 0;
    if (const auto it = state.find("haste"); it != state.end() && it->is_number_integer()) {
        haste_ = static_cast<int>(std::clamp<long long>(it->get<long long>(), 0, MAX_HASTE_FRAMES));
    }
    const bool was_active = active_;
    active_ = true;
    ++answered_;
    last_correction_ = 0;
    if (!own.alive) {
        offset_frames_ = 0;
        return true;
    }
    // Rewinds the timers to the oldest input still to replay: with 10 sent and 7 answered, they
    // return to what they were before input 8. With nothing to replay they stay as the last step
    // left them.
    if (!kept_.empty()) {
        shoot_cd_ = kept_.front().shoot_cd;
        atk_timer_ = kept_.front().atk_timer;
    }
    std::vector<Kept> steps(kept_.begin(), kept_.end());
    const int allow = gap_steps(static_cast<long long>(own.ftick) - acked_);
    if (allow < 0) {
        // The host stepped once more than usual: it will skip one later.
        steps.erase(steps.begin(), steps.begin() + std::min<std::ptrdiff_t>(-allow, std::ssize(steps)));
    } else if (allow > 0 && !steps.empty()) {
        // Once less: it will apply the newest input once more.
        for (int i = 0; i < allow; ++i) steps.push_back(steps.back());
    }
    step_own(own, steps);
    if (!was_active || !before.alive) {
        offset_frames_ = 0;  // the first prediction, or a fighter back from the dead: shown where it is
        return true;
    }
    last_correction_ = std::hypot(before.x - own.x, before.y - own.y);
    const Vec2 drawn = drawn_offset();
    // Chosen so the drawn spot does not jump: held at x 100 with 2 still to ease and now corrected
    // to 99, the offset becomes 3 and the fighter is still drawn at 102.
    const double ox = before.x + drawn.x - own.x, oy = before.y + drawn.y - own.y;
    if (std::hypot(ox, oy) <= BLEND_MAX_PX) {
        offset_x_ = ox;
        offset_y_ = oy;
        offset_frames_ = BLEND_FRAMES;
    } else {
        offset_frames_ = 0;  // too far to ease: shown at once
    }
    return true;
}

int GuestPrediction::gap_steps(long long gap) {
    gaps_.push_back(gap);
    if (gaps_.size() > GAP_STATES) gaps_.pop_front();
    std::vector<long long> sorted(gaps_.begin(), gaps_.end());
    // The middle value is the usual gap, so a few odd states do not move it. With a usual gap of
    // 5, a new gap of 6 gives -1 (drop one input) and 4 gives 1 (repeat one); 9 is beyond the
    // limit and gives 0.
    std::nth_element(sorted.begin(), sorted.begin() + std::ssize(sorted) / 2, sorted.end());
    const long long usual = sorted[sorted.size() / 2];
    const long long allow = usual - gap;
    return std::abs(allow) <= MAX_GAP_STEPS ? static_cast<int>(allow) : 0;
}

void GuestPrediction::advance() {
    if (offset_frames_ > 0) --offset_frames_;
}

Vec2 GuestPrediction::drawn_offset() const {
    if (offset_frames_ <= 0) return Vec2{};
    // Fades in a straight line: with 4 of 6 frames left, two thirds of the offset remain.
    const double t = double(offset_frames_) / BLEND_FRAMES;
    return Vec2{offset_x_ * t, offset_y_ * t};
}

GuestPrediction::Placement::Placement(const GuestPrediction& prediction, PlayerState* own) {
    const Vec2 d = prediction.drawn_offset();
    if (!own || (d.x == 0 && d.y == 0)) return;
    own_ = own;
    x_ = own->x;
    y_ = own->y;
    own->x += d.x;
    own->y += d.y;
}

// Puts the saved position back rather than subtracting the offset, so no rounding creeps in; a
// move made meanwhile would be lost.
GuestPrediction::Placement::~Placement() {
    if (!own_) return;
    own_->x = x_;
    own_->y = y_;
}
