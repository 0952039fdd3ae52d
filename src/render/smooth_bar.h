// A bar value shown eased: each update moves the shown value a fixed share of
// the way toward the real one.
#pragma once

struct SmoothBar {
    double display = 0.0;

    void update(double target, double speed = 0.08);
    double get() const { return display; }
};

// The match HUD's four eased bars: HP, XP, super and hyper.
struct HudBars {
    SmoothBar sb_hp, sb_xp, sb_sup, sb_hyp;
};
