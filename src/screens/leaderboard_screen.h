// The leaderboard screen: this machine's profiles and the lobby server's global
// list merged into one top-ten ranking by total kills.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <string>
#include <vector>

#include "online/lobby_client.h"
#include "platform/geometry.h"
#include "storage/profile_db.h"

// One row of the ranking.
struct RankingEntry {
    std::string name;
    int kills = 0;
    int level = 1;
    bool is_local = false;
    bool operator==(const RankingEntry&) const = default;
};

inline constexpr int LEADERBOARD_MAX_ROWS = 10;

// Stand-in online rows while the global list is empty (not fetched yet, no
// server, or an empty answer); they look exactly like real online rows.
inline const std::array<LeaderboardEntry, 7> PLACEHOLDER_ONLINE_ENTRIES{{
    {"GamerGod99", 50, 1250},
    {"ArtNinja", 42, 980},
    {"ScribbleBoss", 35, 720},
    {"PencilKnight", 28, 540},
    {"EraserKing", 22, 410},
    {"SketchPro", 18, 280},
    {"DoodleDemon", 12, 190},
}};

// The rows the screen shows: local profiles (in list order) then online rows
// (the placeholders when `online` is empty), online rows named like a local
// profile dropped, stably sorted by kills, highest first, cut to ten.
std::vector<RankingEntry> build_leaderboard_ranking(const std::vector<ProfileListEntry>& local,
                                                    const Leaderboard& online);

// Draws the screen from the profile store and the global list (normally
// *global_leaderboard()). `pname` and `al` are the loaded profile's name and
// Art Pass level (its local row is highlighted); `mouse` hovers the bar's tabs.
// The screen has no controls of its own: only the navigation bar takes clicks.
void draw_leaderboard_screen(SDL_Surface* surface, ProfileDB& db, const Leaderboard& online, long long tick,
                             const std::string& pname = "", int al = 1, Point mouse = Point{-1, -1});
