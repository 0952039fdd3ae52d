// The game's colour palette, shared by the UI kit, the screens and the match.
#pragma once

#include "platform/geometry.h"

inline constexpr Color COL_WHITE{255, 255, 255};
// From here to COL_NEAR_BLACK the neutrals lean slightly to blue: the last channel is the highest,
// as in 180, 180, 192.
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
// This and the other aliases below follow their base colour: a change to COL_OFF_WHITE also
// changes COL_BG, and one to COL_MID_GRAY also changes COL_ARENA_BORDER.
inline constexpr Color COL_BG = COL_OFF_WHITE;
inline constexpr Color COL_ARENA_BG = COL_WHITE;
// Only 20 below white in red and green, so it shows faintly on COL_ARENA_BG.
inline constexpr Color COL_ARENA_LINES{235, 235, 242};
inline constexpr Color COL_ARENA_BORDER = COL_MID_GRAY;
