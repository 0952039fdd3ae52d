// Every tuning number, colour and small shared table of the game, in one place.
// Only the logical screen size and the arena rectangle are computed (at start-up).
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/geometry.h"

// ---- Screen and arena ----
inline constexpr int FPS = 60;
inline constexpr int BASE_SCREEN_W = 1280;
inline constexpr int BASE_SCREEN_H = 720;
inline constexpr int ARENA_MARGIN = 40;

// Set once at start-up by set_screen_size(); read everywhere afterwards.
inline int SCREEN_W = BASE_SCREEN_W;
inline int SCREEN_H = BASE_SCREEN_H;
inline Rect ARENA_RECT{ARENA_MARGIN, ARENA_MARGIN, BASE_SCREEN_W - 2 * ARENA_MARGIN, BASE_SCREEN_H - 2 * ARENA_MARGIN};

// Sets SCREEN_W, SCREEN_H and the arena that follows from them.
void set_screen_size(int w, int h);

// The logical screen size for a page of the given inner size (browser build):
// height 720, width 720 * w / h rounded half to even and clamped to 960..2560.
// An absent, non-positive or unreadable page size gives 1280 x 720.
std::pair<int, int> logical_screen_size(std::optional<std::pair<double, double>> page_size);

// ---- Colour palette ----
inline constexpr Color COL_WHITE{255, 255, 255};
inline constexpr Color COL_OFF_WHITE{248, 248, 252};
inline constexpr Color COL_LIGHT_GRAY{225, 225, 232};
inline constexpr Color COL_MID_GRAY{180, 180, 192};
inline constexpr Color COL_GRAY{140, 140, 155};
inline constexpr Color COL_DARK_GRAY{80, 80, 95};
inline constexpr Color COL_NEAR_BLACK{35, 35, 45};
inline constexpr Color COL_RED{230, 60, 80};
inline constexpr Color COL_GREEN{50, 200, 100};
inline constexpr Color COL_BLUE{60, 120, 255};
inline constexpr Color COL_ORANGE{255, 140, 40};
inline constexpr Color COL_PURPLE{150, 80, 240};
inline constexpr Color COL_CYAN{40, 200, 220};
inline constexpr Color COL_PINK{255, 100, 170};
inline constexpr Color COL_GOLD{230, 190, 40};
inline constexpr Color COL_BG = COL_OFF_WHITE;
inline constexpr Color COL_ARENA_BG = COL_WHITE;
inline constexpr Color COL_ARENA_LINES{235, 235, 242};
inline constexpr Color COL_ARENA_BORDER = COL_MID_GRAY;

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

// ---- Kinds and states (these texts travel in snapshots) ----
inline constexpr std::string_view BOT_STANDARD = "standard";
inline constexpr std::string_view BOT_BOMBER = "bomber";
inline constexpr std::string_view BOT_DOCTOR = "doctor";
inline constexpr std::string_view IDLE = "idle";
inline constexpr std::string_view WALKING = "walking";
inline constexpr std::string_view ATTACKING = "attacking";
inline constexpr std::array<std::string_view, 4> CANDY_TYPES{"cherry", "speed", "power", "shield"};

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

// ---- Marketplace catalogue, in display order ----
struct MarketplaceItem {
    std::string_view id;
    std::string_view name;
    int cost;  // Vorivo Duvu
    std::string_view desc;  // two lines joined by one line break
};
inline constexpr std::array<MarketplaceItem, 2> MARKETPLACE_ITEMS{{
    {"cursor_hat", "Cursor Hat", 100, "Auto-fires a cursor attack\nthat stuns & pushes enemies 5s"},
    {"music_box", "Music Box", 111, "Press E to throw!\nFreezes or repels enemies (50/50)"},
}};
// The catalogue entry with this id, or null.
const MarketplaceItem* find_marketplace_item(std::string_view id);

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

// ---- Platform flag and display settings (not stored; last for one run) ----
#if defined(__ANDROID__) || defined(__EMSCRIPTEN__)
inline constexpr bool IS_MOBILE = true;
#else
inline constexpr bool IS_MOBILE = false;
#endif
inline bool mobile_controls_enabled = IS_MOBILE;
// Image scaling quality 0 (Low) .. 3 (Ultra).
inline int graphics_quality = IS_MOBILE ? 0 : 2;
