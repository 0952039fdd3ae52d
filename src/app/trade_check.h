// Carrying out a drawing trade during the two-player drawing phase: the host
// sees both standing offers and swaps for both; the guest follows its word.
#pragma once

class GameApp;

// Runs once per frame of the drawing phase, after the guest's start check.
void run_trade_check(GameApp& app);
