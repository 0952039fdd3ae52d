/*
 * Paints the Art Pass page from the values passed in, changing none of them. The background goes
 * first, then the navigation bar, the heading, the XP bar and the tier rows, each laid out around
 * the screen's middle column. A tier's look depends only on whether the level has reached the
 * tier's own.
 */
#include "screens/artpass_screen.h"

#include "combat/progression.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "render/bar.h"
#include "render/palette.h"
#include "render/top_nav.h"

namespace {

constexpr int FIRST_TIER_Y = 188;
// Rows are 40 high, so this step leaves a gap of 6 between them.
constexpr int TIER_STEP = 46;
constexpr Color TIER_REACHED_FILL{240, 248, 240};
constexpr Color TIER_LOCKED_FILL{248, 245, 245};

// `c` is the screen's middle column and `y` the row's top; the badge and text are placed from
// these, so the row moves as one piece.
void draw_tier(SDL_Surface* s, const ArtPassTier& tier, bool reached, int c, int y) {
    const Rect row{c - 250, y, 500, 40};
    draw_rect(s, reached ? TIER_REACHED_FILL : TIER_LOCKED_FILL, row, 0, 8);
    draw_rect(s, reached ? COL_GREEN : COL_LIGHT_GRAY, row, 2, 8);
    const Rect badge{c - 242, y + 6, 40, 28};
    draw_rect(s, reached ? COL_GREEN : COL_MID_GRAY, badge, 0, 6);
    const TextStyle small{13};
    draw_text_centered(s, "Lv" + std::to_string(tier.level), small, COL_WHITE, badge.centerx(), badge.centery());
    // Some tier texts start with a blank; it is drawn as it is.
    draw_text(s, std::string(tier.text), small, reached ? COL_NEAR_BLACK : COL_GRAY, c - 192, y + 11);
}

}  // namespace

void draw_artpass_screen(SDL_Surface* surface, int al, int ax, int tk, long long tick, const std::string& pname,
                         Point mouse) {
    if (!surface) return;
    const int c = SCREEN_W / 2;
    fill(surface, COL_OFF_WHITE);
    draw_top_nav(surface, TAB_ARTPASS, tick, pname, al, mouse);

    const TextStyle title{30, true};
    draw_text(surface, "Art Pass", title, COL_NEAR_BLACK, c - text_size("Art Pass", title).x / 2, 75);
    draw_text(surface, "Level " + std::to_string(al) + "/" + std::to_string(ARTPASS_MAX_LEVEL), TextStyle{15},
              COL_GOLD, c - 50, 115);

    // These values stand at the top level, where no next level's cost is asked for and the bar is
    // full.
    double ratio = 1.0;
    std::string label = "MAX";
    if (al < ARTPASS_MAX_LEVEL) {
        const int needed = artpass_xp_needed(al);
        // The check avoids dividing by zero, and the cast keeps the fraction: 200 of 500 XP gives
        // 0.4, where integer division would give 0.
        ratio = needed > 0 ? static_cast<double>(ax) / needed : 0.0;
        label = std::to_string(ax) + "/" + std::to_string(needed) + " XP";
    }
    draw_bar(surface, c - 200, 138, 400, 18, ratio, COL_GOLD, COL_LIGHT_GRAY, label);

    draw_text(surface, "Total brawling kills: " + std::to_string(tk), TextStyle{12}, COL_GRAY, c - 65, 162);

    for (size_t i = 0; i < TIERS.size(); ++i) {
        // A level equal to the tier's counts as reached. The row with index 8 starts at 188 + 46 *
        // 8 = 556 and ends at 596.
        draw_tier(surface, TIERS[i], al >= TIERS[i].level, c, FIRST_TIER_Y + TIER_STEP * static_cast<int>(i));
    }

    draw_text(surface, "ESC to go back", TextStyle{12}, COL_GRAY, c - 50, SCREEN_H - 28);
}
