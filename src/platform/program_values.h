// The values the whole program shares, in one place: the frame rate, the
// logical screen and the arena inside it, and whether this is a phone-like
// build. The screen size is set once at start-up; nothing else here changes.
// (The session's state lives with the frame loop, in app/.)
#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <utility>

#include "platform/geometry.h"

// ---- Screen and arena ----
inline constexpr int FPS = 60;
inline constexpr int BASE_SCREEN_W = 1280;
inline constexpr int BASE_SCREEN_H = 720;
inline constexpr int ARENA_MARGIN = 40;

// Set once at start-up by set_screen_size(); read everywhere afterwards.
inline int SCREEN_W = BASE_SCREEN_W;
inline int SCREEN_H = BASE_SCREEN_H;
inline Rect ARENA_RECT{ARENA_MARGIN, ARENA_MARGIN, BASE_SCREEN_W - 2 * ARENA_MARGIN, BASE_SCREEN_H - 2 * ARENA_MARGIN};

// Sets SCREEN_W, SCREEN_H and the arena that follows from them.
void set_screen_size(int w, int h);

// The logical screen size for a page of the given inner size (browser build):
// height 720, width 720 * w / h rounded half to even and clamped to 960..2560.
// An absent, non-positive or unreadable page size gives 1280 x 720.
std::pair<int, int> logical_screen_size(std::optional<std::pair<double, double>> page_size);

// ---- Platform flag ----
#if defined(__ANDROID__) || defined(__EMSCRIPTEN__)
inline constexpr bool IS_MOBILE = true;
#else
inline constexpr bool IS_MOBILE = false;
#endif
// A Linux build (desktop; the page is not one).
#if defined(__linux__)
inline constexpr bool IS_LINUX = true;
#else
inline constexpr bool IS_LINUX = false;
#endif
