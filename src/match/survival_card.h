// The times a finished solo match shows: how long the fighter survived and the
// profile's best survival.
#pragma once

#include <optional>
#include <string>

struct SurvivalCard {
    long long survived_frames = 0;
    std::optional<long long> best_frames;  // absent without a profile or when its best could not be read
    bool new_best = false;                 // this match set the best
};

// Frames as minutes and seconds, "m:ss" (seconds truncated): 3725 frames -> "1:02".
std::string survival_time_text(long long frames);
