// Shared fixtures for the combat tests: a known screen size and a seeded generator.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "platform/game_random.h"
#include "combat/tuning.h"
#include "platform/surface.h"

// Every combat test runs on the 1280 x 720 screen (arena 40, 40, 1200 x 640)
// with the shared generator seeded, so runs repeat exactly.
class CombatTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_screen_size(1280, 720);
        game_random().seed(12345);
    }
};

inline double dist(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

// A white canvas to draw on.
inline SurfacePtr white_canvas(int w = 1280, int h = 720) { return make_filled_surface(w, h, Color(255, 255, 255)); }
