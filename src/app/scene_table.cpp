/*
 * Holds one row per scene and finds a row by its id with a linear search.
 */
#include "app/scene_table.h"

#include "app/scenes/scene_rows.h"

const std::array<SceneRow, 15>& scene_table() {
    // Built once, on the first call, so references to its rows stay valid.
    static const std::array<SceneRow, 15> table{
        profiles_scene(),   menu_scene(),        draw_scene(),      game_scene(),        coming_scene(),
        artpass_scene(),    settings_scene(),    host_lobby_scene(), join_lobby_scene(), multi_draw_scene(),
        multi_game_scene(), trade_scene(),       marketplace_scene(), party_lobby_scene(), leaderboard_scene(),
    };
    return table;
}

const SceneRow& scene_row(std::string_view id) {
    for (const SceneRow& row : scene_table()) {
        if (row.id == id) return row;
    }
    // An unknown id gets the coming scene's row instead of failing.
    static const SceneRow nothing = coming_scene();
    return nothing;
}
