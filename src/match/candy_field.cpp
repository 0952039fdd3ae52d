/*
 * Runs the candies in a fixed order each step: a spawn when the tick is due, an update of the
 * whole list, then a distance test of living candies against living fighters. A taken candy is
 * marked dead here but stays in the list, which is why the spawn limit counts the living ones
 * rather than the list's length.
 */
#include "match/candy_field.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "combat/tuning.h"
#include "match/solo_match.h"
#include "platform/game_random.h"
#include "platform/program_values.h"

void step_candies(MatchState& m, const std::vector<PlayerState*>& fighters, long long tick) {
    if (tick % CANDY_EVERY == 0) {
        const auto live = std::count_if(m.candies.begin(), m.candies.end(), [](const Candy& c) { return c.alive; });
        if (live < MAX_LIVE_CANDIES) {
            const Rect& a = ARENA_RECT;
            // The 60-pixel margin keeps new candies off the arena's edges.
            const int x = game_random().randint(a.left() + 60, a.right() - 60);
            const int y = game_random().randint(a.top() + 60, a.bottom() - 60);
            m.candies.emplace_back(x, y, std::nullopt, static_cast<int>(tick));
        }
    }
    for (Candy& c : m.candies) c.update();
    for (Candy& c : m.candies) {
        if (!c.alive) continue;
        bool taken = false;
        for (PlayerState* f : fighters) {
            if (!f->alive || std::hypot(f->x - c.x, f->y - c.y) >= f->size / 2 + c.size / 2) continue;
            apply_candy(*f, c);
            m.particles.emplace_back(c.x, c.y, Color(255, 215, 0), 10);
            if (m.player && f == &*m.player) m.cues.push_back(Sfx::candy);
            taken = true;
        }
        if (taken) c.alive = false;
    }
}
