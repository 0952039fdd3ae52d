// One row of the global leaderboard, with the fall-backs of the leaderboard
// screen already applied ("Player", level 1, 0 kills).
#pragma once

#include <string>
#include <vector>

struct LeaderboardEntry {
    std::string name = "Player";
    int level = 1;
    int kills = 0;
    bool operator==(const LeaderboardEntry&) const = default;
};
using Leaderboard = std::vector<LeaderboardEntry>;
