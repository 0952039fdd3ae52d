// The game's progress rules: the match-level curve, the Art Pass curve and its
// tiers (colours, canvas and brush sizes, art slots) and the Vorivo Duvu rates.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

// ---- Art Pass ----
inline constexpr int ARTPASS_MAX_LEVEL = 30;
inline constexpr int ARTPASS_XP_PER_KILL = 15;
inline constexpr int ARTPASS_XP_BASE = 60;
inline constexpr double ARTPASS_XP_GROWTH = 1.25;

// ---- Vorivo Duvu ----
inline constexpr double DUST_PER_KILL = 0.5;
inline constexpr double DUST_PER_LEVELUP = 10.0;

// ---- Canvas sizes of the drawing studio ----
inline constexpr int CANVAS_CHAR_BASE = 140;
inline constexpr int CANVAS_CHAR_BIG = 220;
inline constexpr int CANVAS_PROJ_BASE = 60;
inline constexpr int CANVAS_PROJ_BIG = 100;
inline constexpr int CANVAS_SUPER = 100;
inline constexpr int CANVAS_HYPER = 120;

// ---- Art Pass levels that unlock things ----
inline constexpr int AP_LEVEL_T3_COLORS = 3;
inline constexpr int AP_LEVEL_BIG_CHAR = 5;
inline constexpr int AP_LEVEL_BIG_PROJ = 7;
inline constexpr int AP_LEVEL_SUPER_ART = 10;
inline constexpr int AP_LEVEL_T15_COLORS = 15;
inline constexpr int AP_LEVEL_HYPER = 20;
inline constexpr int AP_LEVEL_ACCESSORY_PET_SCRIPTS = 30;

// ---- Colour tiers, in palette order ----
inline constexpr std::array<Color, 6> COLORS_BASIC{{
    {20, 20, 25}, {230, 60, 80}, {60, 120, 255}, {50, 190, 90}, {255, 215, 50}, {255, 255, 255}}};
inline constexpr std::array<Color, 5> COLORS_T3{{
    {255, 140, 40}, {150, 80, 240}, {255, 100, 170}, {40, 200, 220}, {140, 100, 60}}};
inline constexpr std::array<Color, 6> COLORS_T15{{
    {180, 180, 180}, {255, 200, 150}, {100, 200, 150}, {200, 150, 255}, {255, 80, 80}, {80, 80, 80}}};

// The Art Pass tier table, ascending by level, as the Art Pass screen shows it.
struct ArtPassTier {
    int level;
    std::string_view text;
};
inline constexpr std::array<ArtPassTier, 9> TIERS{{
    {1, "Basic 6 colors + canvases"},
    {3, "+5 colors"},
    {5, "Bigger character canvas"},
    {7, "Bigger projectile canvas"},
    {10, " Custom SUPER"},
    {15, "Full palette"},
    {20, " Custom HYPERCHARGE"},
    {25, " Art Master"},
    {30, " Accessory, Pet & Scripts!"},
}};

// Art Pass XP needed to go from level lv to lv + 1: int(60 * 1.25^(lv - 1)).
int artpass_xp_needed(int lv);
// The palette for Art Pass level ap (6, 11 or 17 colours; a new list each call).
std::vector<Color> get_colors(int ap);
int get_char_sz(int ap);
int get_proj_sz(int ap);
int get_max_brush(int ap);

// Match XP needed to go from match level `level` to the next: int(80 * 1.35^(level - 1)).
int match_xp_needed(int level);

// Art Pass level and XP after booking the kills of one finished match: 15 XP a
// kill while below level 30, levels taken while the XP covers them; at level 30
// nothing is added and leftover XP stays.
struct ArtPassProgress {
    int level;
    int xp;
};
ArtPassProgress add_artpass_kills(ArtPassProgress from, int kills);
