/*
 * Finds a spawn point by drawing random candidates and scoring each by the gap to its closest
 * obstacle.
 */
#include "combat/spawn_spot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double nearest_distance(const Vec2& spot, const std::vector<Vec2>& points) {
    double best = std::numeric_limits<double>::infinity();
    for (const Vec2& p : points) best = std::min(best, std::hypot(spot.x - p.x, spot.y - p.y));
    return best;
}

}  // namespace

Vec2 pick_spawn_spot(const std::function<Vec2()>& draw, const std::vector<Vec2>& keep_clear, double clearance) {
    Vec2 best = draw();
    if (keep_clear.empty() || clearance <= 0) return best;
    double best_gap = nearest_distance(best, keep_clear);
    // The draw above counts as the first, hence the start at 1; a draw with an equal gap does not
    // replace the earlier spot.
    for (int i = 1; i < SPAWN_SPOT_TRIES && best_gap < clearance; ++i) {
        const Vec2 spot = draw();
        const double gap = nearest_distance(spot, keep_clear);
        if (gap > best_gap) {
            best = spot;
            best_gap = gap;
        }
    }
    return best;
}
