/*
 * Turns a match level into bot strength: each value moves in a straight line with the levels above
 * 1 until it meets its limit.
 */
#include "combat/bot_threat.h"

#include <algorithm>
#include <cmath>

// Rounds to the nearest whole point; the maximum keeps a scale below 1 from weakening the shot.
int BotThreat::shot_damage() const { return std::max(BOT_DMG, static_cast<int>(std::lround(BOT_DMG * damage_scale))); }

int BotThreat::blast_damage() const {
    return std::max(BOMBER_BLAST_DMG, static_cast<int>(std::lround(BOMBER_BLAST_DMG * damage_scale)));
}

BotThreat bot_threat(int match_level) {
    // Level 4 gives 3 steps; level 1 or lower gives 0, which leaves the base values.
    const int steps = std::clamp(match_level, 1, MAX_LEVEL) - 1;
    BotThreat t;
    t.respawn_frames = std::max(BOT_RESPAWN_MIN, BOT_RESPAWN_TIME - BOT_RESPAWN_STEP * steps);
    t.hp_scale = std::min(BOT_HP_MAX_SCALE, 1.0 + BOT_HP_GROWTH * steps);
    t.speed_scale = std::min(BOT_SPEED_MAX_SCALE, 1.0 + BOT_SPEED_GROWTH * steps);
    t.shoot_cd = std::max(BOT_SHOOT_CD_MIN, BOT_SHOOT_CD - BOT_SHOOT_CD_STEP * steps);
    t.damage_scale = std::min(BOT_DMG_MAX_SCALE, 1.0 + BOT_DMG_GROWTH * steps);
    return t;
}
