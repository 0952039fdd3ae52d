// The ready card before a solo match: its controls table follows the player's
// keys, shows the gamepad's column only with a pad, the first match's line on
// bombers and doctors, and everything stays inside the panel at every width.
#include "match/match_overlays.h"

#include <gtest/gtest.h>

#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/palette.h"

namespace {

int count_near(const SDL_Surface* s, const Rect& area, Color c, int tol) {
    int n = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x) {
            const Color p = get_pixel(s, x, y);
            if (std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol && std::abs(p.b - c.b) <= tol) ++n;
        }
    return n;
}

TEST(ReadyCard, TheControlsTableFollowsThePlayersKeys) {
    KeyBindings kb;
    std::vector<ControlLine> lines = ready_control_lines(kb);
    ASSERT_EQ(lines.size(), 7u);
    const char* actions[] = {"Move", "Aim", "Fire", "Super", "Hypercharge", "Music box", "Pause"};
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].action, actions[i]);
    EXPECT_EQ(lines[0].keys, "W A S D / arrows");
    EXPECT_EQ(lines[3].keys, "Space");
    EXPECT_EQ(lines[6].keys, "Escape");
    EXPECT_EQ(lines[0].pad, "Left stick");
    EXPECT_EQ(lines[1].pad, "Right stick");
    EXPECT_EQ(lines[3].pad, "RB");
    EXPECT_EQ(lines[6].pad, "Start");

    for (auto [a, k] : {std::pair{GameAction::move_up, SDL_SCANCODE_I}, {GameAction::move_left, SDL_SCANCODE_J},
                        {GameAction::move_down, SDL_SCANCODE_K}, {GameAction::move_right, SDL_SCANCODE_L}}) {
        ASSERT_EQ(kb.bind(a, 0, k).outcome, BindOutcome::bound);
    }
    kb.bind(GameAction::super, 0, SDL_SCANCODE_Q);
    kb.bind(GameAction::pause, 1, SDL_SCANCODE_P);
    kb.bind(GameAction::move_left, 1, SDL_SCANCODE_A);  // taken by nothing now, but not an arrow
    lines = ready_control_lines(kb);
    EXPECT_EQ(lines[0].keys, "I J K L / Up A Down Right");
    EXPECT_EQ(lines[3].keys, "Q");
    EXPECT_EQ(lines[6].keys, "Escape / P");
}

TEST(ReadyCard, PadColumnAndFirstMatchLineShowOnlyWhenTheyApplyAndAllFits) {
    for (int width : {960, 1280}) {
        SCOPED_TRACE(width);
        set_screen_size(width, 720);
        SurfacePtr screen = make_surface(width, 720);
        auto draw = [&](const ReadyCard& card) {
            fill(screen.get(), COL_OFF_WHITE);
            return draw_ready_overlay(screen.get(), 0, card);
        };
        ReadyCard card;
        card.keys.bind(GameAction::super, 1, SDL_SCANCODE_KP_MEMSUBTRACT);  // a long key name
        const Rect plain = draw(card);
        // The pad column's band: its right third.
        const Rect pad_band{plain.x + plain.w * 70 / 100, plain.y + 40, plain.w * 30 / 100 - 20, plain.h - 60};
        EXPECT_EQ(count_near(screen.get(), pad_band, COL_NEAR_BLACK, 40), 0) << "no pad, no pad column";
        EXPECT_EQ(count_near(screen.get(), plain, COL_RED, 40), 0) << "not the first match";

        card.pad_connected = true;
        card.first_match = true;
        const Rect full = draw(card);
        EXPECT_GT(full.h, plain.h);
        const Rect full_band{full.x + full.w * 70 / 100, full.y + 60, full.w * 30 / 100 - 20, full.h - 100};
        EXPECT_GT(count_near(screen.get(), full_band, COL_NEAR_BLACK, 40), 100) << "the pad column";
        EXPECT_GT(count_near(screen.get(), Rect{full.x, full.bottom() - 50, full.w, 50}, COL_RED, 40), 50)
            << "the line on bombers and doctors";
        // The panel sits inside the screen and nothing is drawn outside it:
        // around it there is only the veil over the background.
        EXPECT_GE(full.x, 0);
        EXPECT_LE(full.right(), width);
        EXPECT_GE(full.y, 0);
        EXPECT_LE(full.bottom(), 720);
        const Color veil = get_pixel(screen.get(), 2, 2);
        int outside_marks = 0;
        for (int y = 0; y < 720; y += 2)
            for (int x = 0; x < width; x += 2)
                if (!full.inflated(2).contains(x, y) && get_pixel(screen.get(), x, y) != veil) ++outside_marks;
        EXPECT_EQ(outside_marks, 0);
        // The first match's line ends inside the panel's border.
        const Rect tip_row{full.x, full.bottom() - 40, full.w, 30};
        int rightmost = 0;
        for (int y = tip_row.y; y < tip_row.bottom(); ++y)
            for (int x = tip_row.x; x < tip_row.right(); ++x)
                if (count_near(screen.get(), Rect{x, y, 1, 1}, COL_RED, 40)) rightmost = std::max(rightmost, x);
        EXPECT_LT(rightmost, full.right() - 20);
    }
    set_screen_size(1280, 720);
}

}  // namespace
