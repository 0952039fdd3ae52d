// The game's version text, as the update check and the developer console report it.
#pragma once

#ifndef INKCLASH_VERSION
#define INKCLASH_VERSION "1.0.52"
#endif

inline constexpr const char* GAME_VERSION = INKCLASH_VERSION;
