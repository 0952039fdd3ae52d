// The placeholder drawing of a scene whose screen is not built yet: the
// background and the scene's name.
#pragma once

#include <SDL2/SDL.h>

#include <string_view>

void draw_scene_stub(SDL_Surface* screen, std::string_view scene);
