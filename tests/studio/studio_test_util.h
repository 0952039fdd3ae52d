// Shared helpers for the studio tests: a profile in a real database file in a
// temporary folder, input events as SDL delivers them, and pixel checks.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/program_values.h"
#include "platform/surface.h"
#include "storage/profile_db.h"
#include "storage/storage_fixture.h"
#include "studio/drawing_canvas.h"

namespace studio_test {

inline SDL_Event mouse_down(int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = button;
    e.button.state = SDL_PRESSED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

inline SDL_Event mouse_up(int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e = mouse_down(x, y, button);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    return e;
}

inline SDL_Event mouse_move(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

inline SDL_Event wheel(int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = dy;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
}

inline SDL_Event key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

// A stroke from a to b on screen: press, one motion sample per step, release.
inline void stroke(DrawingCanvas& c, Point a, Point b, int steps = 4, Uint8 button = SDL_BUTTON_LEFT) {
    c.handle_event(mouse_down(a.x, a.y, button));
    for (int i = 1; i <= steps; ++i) {
        c.handle_event(mouse_move(a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps));
    }
    c.handle_event(mouse_up(b.x, b.y, button));
}

inline Point center(const Rect& r) { return Point{r.centerx(), r.centery()}; }

// All pixels of a picture, for comparing states.
inline std::vector<uint32_t> pixels_of(const SDL_Surface* s) {
    std::vector<uint32_t> out;
    for (int y = 0; y < s->h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
        out.insert(out.end(), row, row + s->w);
    }
    return out;
}

inline int opaque_count(const SDL_Surface* s) {
    int n = 0;
    for (uint32_t p : pixels_of(s)) n += (p >> 24) == 255;
    return n;
}

// A database file in a fresh temporary folder with one profile in it.
struct StudioDb {
    TempDir dir;
    DbLocations where = test_locations(dir, false);
    std::unique_ptr<ProfileDB> db = std::make_unique<ProfileDB>(where);
    int pid = db->create_profile("Ann").value_or(-1);

    std::string q(const std::string& sql) const { return query_file(where.DB_PATH, sql); }
};

class StudioTest : public ::testing::Test {
protected:
    void SetUp() override { set_screen_size(1280, 720); }
};

}  // namespace studio_test
