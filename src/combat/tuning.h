// Every tuning number and small shared table of the game, in one place. The
// colours are the UI kit's palette and the screen size is a run-time value;
// both are included here so game code finds everything through this header.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/geometry.h"
#include "platform/program_values.h"
#include "render/palette.h"
#include "combat/marketplace.h"

// ---- Player fighter ----
inline constexpr int PLAYER_SIZE = 44;
inline constexpr double PLAYER_SPEED = 3.6;
inline constexpr int PLAYER_MAX_HP = 100;
inline constexpr int PLAYER_BASE_DMG = 12;

// ---- Shots ----
inline constexpr double PROJ_SPEED = 7.5;
inline constexpr int PROJ_BASE_RADIUS = 8;
inline constexpr int PROJ_LIFETIME = 90;

// ---- Super attack ----
inline constexpr double SUPER_CHARGE_MAX = 100;
inline constexpr double SUPER_CHARGE_RATE = 0.06;
inline constexpr double SUPER_HIT_CHARGE = 20;
inline constexpr double SUPER_PROJ_SCALE = 3.0;
inline constexpr double SUPER_DMG_SCALE = 4.0;
inline constexpr double SUPER_SPEED = 5.5;

// ---- Hyper attack (no passive charge) ----
inline constexpr double HYPER_CHARGE_MAX = 100;
inline constexpr double HYPER_HIT_CHARGE = 8;
inline constexpr double HYPER_PROJ_SCALE = 5.0;
inline constexpr double HYPER_DMG_SCALE = 7.0;
inline constexpr double HYPER_SPEED = 4.5;

// ---- Match experience ----
inline constexpr int XP_PER_KILL = 40;
inline constexpr int XP_BASE_NEXT = 80;
inline constexpr double XP_GROWTH = 1.35;
inline constexpr int MAX_LEVEL = 10;

// ---- Bots ----
inline constexpr int BOT_SIZE = 48;
inline constexpr double BOT_SPEED = 1.8;
inline constexpr int BOT_MAX_HP = 60;
inline constexpr int BOT_DMG = 8;
inline constexpr int BOT_SHOOT_CD = 80;
inline constexpr double BOT_PROJ_SPEED = 5.0;
inline constexpr int BOT_PROJ_RADIUS = 5;
inline constexpr int BOT_PROJ_LIFETIME = 70;
inline constexpr int BOT_AGGRO_RANGE = 350;
inline constexpr int NUM_BOTS = 6;
inline constexpr int BOT_RESPAWN_TIME = 180;
inline constexpr int BOMBER_BLAST_DMG = 25;  // a bomber's explosion

// ---- Solo match: the safe start ----
// Bots appear, and come back after dying, at least this far from the fighter:
// beyond a standard bot's sight, so it has to wander in first. (On the
// narrowest browser screen only the corners of the bot area are that far;
// there a bot starts as far off as the draws of its spot found.)
inline constexpr double BOT_SPAWN_CLEARANCE = 400;
// For the match's first frames no bot attacks: standard bots may close in but
// hold their fire, bombers keep off (their run is their attack).
inline constexpr int SAFE_START_FRAMES = 120;

// ---- Solo match: rising challenge ----
// The bot numbers above are those of match level 1. Every level above 1 makes
// the bots that come back from then on come sooner and tougher, each number
// held at its cap, so a fighter at MAX_LEVEL still meets a threat: at level
// 10 the bombers outrun a walking fighter.
inline constexpr int BOT_RESPAWN_STEP = 15;        // frames less waiting per level
inline constexpr int BOT_RESPAWN_MIN = 60;
inline constexpr double BOT_HP_GROWTH = 0.4;       // max HP gains this share of BOT_MAX_HP per level
inline constexpr double BOT_HP_MAX_SCALE = 4.6;
inline constexpr double BOT_SPEED_GROWTH = 0.1;    // speed gains this share of the kind's speed per level
inline constexpr double BOT_SPEED_MAX_SCALE = 1.9;
inline constexpr int BOT_SHOOT_CD_STEP = 4;        // frames less between a standard bot's shots per level
inline constexpr int BOT_SHOOT_CD_MIN = 44;
inline constexpr double BOT_DMG_GROWTH = 0.1;      // shot and blast damage gain this share per level
inline constexpr double BOT_DMG_MAX_SCALE = 1.9;

// ---- Kinds and states (these texts travel in snapshots) ----
inline constexpr std::string_view BOT_STANDARD = "standard";
inline constexpr std::string_view BOT_BOMBER = "bomber";
inline constexpr std::string_view BOT_DOCTOR = "doctor";
inline constexpr std::string_view IDLE = "idle";
inline constexpr std::string_view WALKING = "walking";
inline constexpr std::string_view ATTACKING = "attacking";
inline constexpr std::array<std::string_view, 4> CANDY_TYPES{"cherry", "speed", "power", "shield"};
// A candy is dropped every this many frames while fewer than MAX_LIVE_CANDIES lie in the arena.
inline constexpr int CANDY_EVERY = 600;
inline constexpr int MAX_LIVE_CANDIES = 4;

// ---- In-game sprite sizes ----
inline constexpr int DRAW_SPRITE_SIZE = PLAYER_SIZE;              // character 44 x 44
inline constexpr int DRAW_PROJ_SIZE = 2 * PROJ_BASE_RADIUS + 6;   // projectile 22 x 22
inline constexpr int DRAW_SUPER_SIZE = DRAW_PROJ_SIZE + 4;        // super 26 x 26
inline constexpr int DRAW_HYPER_SIZE = DRAW_PROJ_SIZE + 8;        // hyper 30 x 30
inline constexpr int DRAW_ACCESSORY_SIZE = PLAYER_SIZE;           // accessory 44 x 44
inline constexpr int DRAW_PET_SIZE = 28;                          // pet 28 x 28

// ---- HUD bar sizes ----
inline constexpr int HP_BAR_W = 190, HP_BAR_H = 18;
inline constexpr int XP_BAR_W = 190, XP_BAR_H = 12;
inline constexpr int SUP_BAR_W = 130, SUP_BAR_H = 14;
inline constexpr int HYP_BAR_W = 100;

// ---- Play modes; the index is the selected mode ----
struct GameMode {
    std::string_view name;
    std::string_view desc;
    std::string_view tag;
};
inline constexpr std::array<GameMode, 5> GAME_MODES{{
    {"SOLO SHOWDOWN", "Brawl against bots alone.", "SOLO"},
    {"AGAINST WORLD", "Fight against community drawings.", "WORLD"},
    {"PRIVATE DUEL 1v1", "1v1 PvP against a friend via Join Code (no bots).", "PRIVATE_PVP"},
    {"ONLINE MATCHMAKING", "Find online opponents for a 1v1 PvP brawler.", "ONLINE_PVP"},
    {"CO-OP SURVIVAL", "Team up with a friend to survive waves of bots.", "COOP"},
}};

// ---- Profile colours, in swatch order ----
struct ProfileColor {
    std::string_view name;
    Color rgb;
};
inline constexpr std::array<ProfileColor, 8> PROFILE_COLORS{{
    {"Blue", {60, 120, 255}},
    {"Red", {230, 60, 80}},
    {"Green", {50, 200, 100}},
    {"Purple", {150, 80, 240}},
    {"Orange", {255, 140, 40}},
    {"Pink", {255, 100, 170}},
    {"Cyan", {40, 200, 220}},
    {"Gold", {230, 190, 40}},
}};
