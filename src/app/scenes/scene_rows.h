// The rows of the scene table, one maker per scene; each lives in its own file
// beside this header.
#pragma once

#include "app/scene_table.h"

SceneRow profiles_scene();
SceneRow menu_scene();
SceneRow draw_scene();
SceneRow game_scene();
SceneRow coming_scene();
SceneRow artpass_scene();
SceneRow settings_scene();
SceneRow host_lobby_scene();
SceneRow join_lobby_scene();
SceneRow multi_draw_scene();
SceneRow multi_game_scene();
SceneRow trade_scene();
SceneRow marketplace_scene();
SceneRow party_lobby_scene();
SceneRow leaderboard_scene();
