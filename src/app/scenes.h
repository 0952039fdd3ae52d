// The ids of the game's scenes; exactly one is current at a time.
#pragma once

#include <array>
#include <string_view>

// Each id is a view of a string literal, so it stays valid for the whole run and can be copied
// into SceneRow::id without owning anything. Views compare by text, not by address.
inline constexpr std::string_view SCENE_PROFILES = "profiles";
inline constexpr std::string_view SCENE_MENU = "menu";
inline constexpr std::string_view SCENE_DRAW = "draw";
inline constexpr std::string_view SCENE_GAME = "game";
inline constexpr std::string_view SCENE_COMING = "coming";
inline constexpr std::string_view SCENE_ARTPASS = "artpass";
inline constexpr std::string_view SCENE_SETTINGS = "settings";
inline constexpr std::string_view SCENE_HOST_LOBBY = "host_lobby";
inline constexpr std::string_view SCENE_JOIN_LOBBY = "join_lobby";
inline constexpr std::string_view SCENE_MULTI_DRAW = "multi_draw";
inline constexpr std::string_view SCENE_MULTI_GAME = "multi_game";
inline constexpr std::string_view SCENE_TRADE = "trade";
inline constexpr std::string_view SCENE_MARKETPLACE = "marketplace";
inline constexpr std::string_view SCENE_PARTY_LOBBY = "party_lobby";
inline constexpr std::string_view SCENE_LEADERBOARD = "leaderboard";

// The size is written out and matches the 15 rows of scene_table(). A sixteenth initializer would
// not compile, while a missing one would leave an empty id at the end.
inline constexpr std::array<std::string_view, 15> ALL_SCENES{
    SCENE_PROFILES,    SCENE_MENU,       SCENE_DRAW,        SCENE_GAME,        SCENE_COMING,
    SCENE_ARTPASS,     SCENE_SETTINGS,   SCENE_HOST_LOBBY,  SCENE_JOIN_LOBBY,  SCENE_MULTI_DRAW,
    SCENE_MULTI_GAME,  SCENE_TRADE,      SCENE_MARKETPLACE, SCENE_PARTY_LOBBY, SCENE_LEADERBOARD,
};
