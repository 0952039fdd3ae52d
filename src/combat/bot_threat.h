// How hard the bots of a solo match hit back at a given match level: how long
// a killed bot waits before it comes back, and the health, speed, fire rate
// and damage it comes back with. Level 1 is the game's base bot.
#pragma once

#include "combat/tuning.h"

struct BotThreat {
    int respawn_frames = BOT_RESPAWN_TIME;  // wait between death and return
    double hp_scale = 1.0;                  // max HP = BOT_MAX_HP x this
    double speed_scale = 1.0;               // speed = the kind's base speed x this
    int shoot_cd = BOT_SHOOT_CD;            // base frames between a standard bot's shots
    double damage_scale = 1.0;              // shot and blast damage x this

    // Shot and blast damage at this strength (whole points, at least the base).
    int shot_damage() const;
    int blast_damage() const;

    bool operator==(const BotThreat&) const = default;
};

// The rule: each level above 1 takes BOT_RESPAWN_STEP frames off the wait and
// BOT_SHOOT_CD_STEP off the shot interval, and adds BOT_HP_GROWTH,
// BOT_SPEED_GROWTH and BOT_DMG_GROWTH to the scales, each held at its cap.
// Levels below 1 count as 1, above MAX_LEVEL as MAX_LEVEL.
BotThreat bot_threat(int match_level);
