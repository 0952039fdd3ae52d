// Carrying out a drawing trade during the two-player drawing phase: the host
// sees both standing offers and swaps for both; the guest swaps only while its
// own offer stands. Before any swap the player's own locker is kept as the
// "Before trade" preset, so a trade can be taken back.
#pragma once

class GameApp;

// The preset that holds the locker as it was before the latest trade.
inline constexpr const char* BEFORE_TRADE_PRESET = "Before trade";

// Runs once per frame of the drawing phase, after the guest's start check.
void run_trade_check(GameApp& app);
// The drawing phase's per-frame checks, also run while the trade centre is
// open during a session: the guest follows the host's "start", then the trade check.
void run_drawing_phase_checks(GameApp& app);
