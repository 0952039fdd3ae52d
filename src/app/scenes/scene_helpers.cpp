/*
 * Both handlers ask for the menu when Escape is pressed and ignore other events; the session one
 * closes the network before the scene change.
 */
#include "app/scenes/scene_helpers.h"

#include "app/game_app.h"
#include "app/scenes.h"

void escape_to_menu(GameApp& app, const SDL_Event& e) {
    if (is_key(e, SDLK_ESCAPE)) app.switch_scene(SCENE_MENU);
}

void escape_session_to_menu(GameApp& app, const SDL_Event& e) {
    if (!is_key(e, SDLK_ESCAPE)) return;
    app.cleanup_network();
    app.switch_scene(SCENE_MENU);
}

