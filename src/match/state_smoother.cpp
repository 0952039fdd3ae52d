#include "match/state_smoother.h"

#include <algorithm>
#include <cmath>

#include "match/match_state.h"

namespace {

// States further apart than this (a stall, a new match) are not blended.
constexpr int MAX_GAP_FRAMES = 30;
// Nothing in the arena moves faster than this per frame (a pushed bot: 8);
// a longer step between two states is a jump (a respawn), drawn as one.
constexpr double MAX_PIXELS_PER_FRAME = 10.0;
// A shot is the same shot in two states when it went where its speed took it,
// give or take the rounding of the records.
constexpr double SHOT_MATCH_SLACK = 2.0;

}  // namespace

void StateSmoother::reset() {
    prev_.reset();
    cur_.reset();
    clock_ = 0.0;
}

void StateSmoother::push(const MatchState& m, int host_frame, bool own_predicted) {
    Snap s;
    s.frame = host_frame;
    auto spot = [](const PlayerState& p) { return Spot{p.x, p.y, p.alive}; };
    if (m.player && !own_predicted) s.own = spot(*m.player);
    if (m.remote_player) s.remote = spot(*m.remote_player);
    s.bots.reserve(m.bots.size());
    for (const Bot& b : m.bots) s.bots.push_back(Spot{b.x, b.y, b.alive});
    s.shots.reserve(m.projectiles.size());
    for (const Projectile& p : m.projectiles) {
        s.shots.push_back(Shot{p.x, p.y, p.vx, p.vy, p.radius, p.owner_id, p.is_super, p.is_hyper, -1});
    }

    if (!cur_ || host_frame < cur_->frame || host_frame > cur_->frame + MAX_GAP_FRAMES) {
        // First state, a new match or a long stall: start drawing from here.
        prev_.reset();
        cur_ = std::move(s);
        clock_ = host_frame;
        return;
    }
    if (host_frame == cur_->frame) {
        // The host is paused: nothing moved, the newer record replaces the older.
        cur_ = std::move(s);
        link_shots();
        return;
    }
    prev_ = std::move(cur_);
    cur_ = std::move(s);
    link_shots();
    clock_ = std::max(clock_, double(prev_->frame));
}

void StateSmoother::link_shots() {
    if (!prev_ || !cur_) return;
    const double dt = cur_->frame - prev_->frame;
    std::vector<bool> taken(prev_->shots.size(), false);
    for (Shot& s : cur_->shots) {
        s.from = -1;
        for (size_t i = 0; i < prev_->shots.size(); ++i) {
            const Shot& p = prev_->shots[i];
            if (taken[i] || p.owner != s.owner || p.radius != s.radius || p.is_super != s.is_super ||
                p.is_hyper != s.is_hyper) {
                continue;
            }
            const double dx = p.x + p.vx * dt - s.x, dy = p.y + p.vy * dt - s.y;
            // The distance is never below either side: most pairs are refused without it.
            if (std::fabs(dx) > SHOT_MATCH_SLACK || std::fabs(dy) > SHOT_MATCH_SLACK) continue;
            if (std::hypot(dx, dy) > SHOT_MATCH_SLACK) continue;
            taken[i] = true;
            s.from = static_cast<int>(i);
            break;
        }
    }
}

void StateSmoother::advance() {
    if (!cur_) return;
    const double lowest = prev_ ? prev_->frame : cur_->frame;
    clock_ = std::clamp(clock_ + 1.0, lowest, double(cur_->frame));
}

void StateSmoother::settle() {
    if (cur_) clock_ = cur_->frame;
}

std::optional<double> StateSmoother::clock() const {
    if (!cur_) return std::nullopt;
    return clock_;
}

double StateSmoother::alpha() const {
    if (!prev_ || !cur_ || cur_->frame <= prev_->frame) return 1.0;
    return std::clamp((clock_ - prev_->frame) / (cur_->frame - prev_->frame), 0.0, 1.0);
}

void StateSmoother::blend(const std::optional<Spot>& a, const Spot& b, double& x, double& y) const {
    x = b.x;
    y = b.y;
    if (!a || !prev_ || !a->alive || !b.alive) return;
    const double gap = cur_->frame - prev_->frame;
    if (std::hypot(b.x - a->x, b.y - a->y) > MAX_PIXELS_PER_FRAME * gap + 1.0) return;
    const double t = alpha();
    x = a->x + (b.x - a->x) * t;
    y = a->y + (b.y - a->y) * t;
}

StateSmoother::Placement::Placement(const StateSmoother& sm, MatchState& m) {
    if (!sm.cur_) return;
    const auto& cur = *sm.cur_;
    const bool has_prev = sm.prev_.has_value();
    double x, y;
    if (m.player && cur.own) {
        sm.blend(has_prev ? sm.prev_->own : std::nullopt, *cur.own, x, y);
        move(m.player->x, m.player->y, x, y);
    }
    if (m.remote_player && cur.remote) {
        sm.blend(has_prev ? sm.prev_->remote : std::nullopt, *cur.remote, x, y);
        move(m.remote_player->x, m.remote_player->y, x, y);
    }
    if (m.bots.size() == cur.bots.size()) {
        for (size_t i = 0; i < m.bots.size(); ++i) {
            std::optional<Spot> before;
            if (has_prev && i < sm.prev_->bots.size()) before = sm.prev_->bots[i];
            sm.blend(before, cur.bots[i], x, y);
            move(m.bots[i].x, m.bots[i].y, x, y);
        }
    }
    if (m.projectiles.size() == cur.shots.size()) {
        const double t = sm.alpha();
        for (size_t i = 0; i < cur.shots.size(); ++i) {
            const Shot& s = cur.shots[i];
            if (!has_prev || s.from < 0) continue;  // new in this state: at its spot
            const Shot& p = sm.prev_->shots[static_cast<size_t>(s.from)];
            move(m.projectiles[i].x, m.projectiles[i].y, p.x + (s.x - p.x) * t, p.y + (s.y - p.y) * t);
        }
    }
}

StateSmoother::Placement::~Placement() {
    for (const Saved& s : saved_) {
        *s.x = s.old_x;
        *s.y = s.old_y;
    }
}

void StateSmoother::Placement::move(double& x, double& y, double nx, double ny) {
    if (x == nx && y == ny) return;
    saved_.push_back(Saved{&x, &y, x, y});
    x = nx;
    y = ny;
}
