/*
 * Turns a frame count into minutes and two-digit seconds, with negative counts shown as 0:00.
 */
#include "match/survival_card.h"

#include <algorithm>
#include <cstdio>

#include "combat/tuning.h"

std::string survival_time_text(long long frames) {
    const long long seconds = std::max(0LL, frames) / FPS;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}
