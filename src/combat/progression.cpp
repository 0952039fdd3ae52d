/*
 * Turns levels into XP steps, colour sets, canvas sizes and brush limits, and books match kills as
 * Art Pass XP. Both XP curves share one exponential formula with their own constants.
 * add_artpass_kills works on a copy, so the caller has to keep the returned progress.
 */
#include "combat/progression.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "combat/tuning.h"

namespace {

// int(base * growth^(level - 1)), held at the int range for absurd levels.
int curve(double base, double growth, int level) {
    // Level 1 gives the base itself; with growth 1.5, level 3 would give 2.25 times the base. The
    // limit is tested before the cast because converting a too large double to int is undefined.
    const double v = base * std::pow(growth, level - 1);
    return v >= 2147483647.0 ? 2147483647 : static_cast<int>(v);
}

}  // namespace

int artpass_xp_needed(int lv) { return curve(ARTPASS_XP_BASE, ARTPASS_XP_GROWTH, lv); }

std::vector<Color> get_colors(int ap) {
    // Higher tiers are appended, so a colour keeps its index as the level rises.
    std::vector<Color> out(COLORS_BASIC.begin(), COLORS_BASIC.end());
    if (ap >= AP_LEVEL_T3_COLORS) out.insert(out.end(), COLORS_T3.begin(), COLORS_T3.end());
    if (ap >= AP_LEVEL_T15_COLORS) out.insert(out.end(), COLORS_T15.begin(), COLORS_T15.end());
    return out;
}

int get_char_sz(int ap) { return ap >= AP_LEVEL_BIG_CHAR ? CANVAS_CHAR_BIG : CANVAS_CHAR_BASE; }

int get_proj_sz(int ap) { return ap >= AP_LEVEL_BIG_PROJ ? CANVAS_PROJ_BIG : CANVAS_PROJ_BASE; }

int get_max_brush(int ap) {
    // The highest threshold must come first, or level 15 would stop at 25.
    if (ap >= 15) return 40;
    if (ap >= 7) return 25;
    return 15;
}

int match_xp_needed(int level) { return curve(XP_BASE_NEXT, XP_GROWTH, level); }

ArtPassProgress add_artpass_kills(ArtPassProgress p, int kills) {
    if (p.level >= ARTPASS_MAX_LEVEL) return p;
    // The curve counts from level 1, so a lower stored level is raised first.
    p.level = std::max(p.level, 1);
    // Wide arithmetic: a huge stored XP plus a match must not wrap around.
    long long xp = static_cast<long long>(p.xp) + static_cast<long long>(std::max(kills, 0)) * ARTPASS_XP_PER_KILL;
    while (p.level < ARTPASS_MAX_LEVEL && xp >= artpass_xp_needed(p.level)) {
        xp -= artpass_xp_needed(p.level);
        p.level += 1;
    }
    // Negative stored XP ends up as 0; XP left over at the top level is kept, up to the int limit.
    p.xp = static_cast<int>(std::clamp<long long>(xp, 0, std::numeric_limits<int>::max()));
    return p;
}
