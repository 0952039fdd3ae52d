#include "render/drawn_rect.h"

#include <cstdint>
#include <vector>

#include "platform/draw.h"
#include "platform/layout_recorder.h"

int drawn_rect_jitter(int x, int y, int k) {
    // A fixed hash of s = x + y + k: deterministic, spread evenly over the three
    // values, and independent of the game's random generator, which it never touches.
    uint64_t z = static_cast<uint64_t>(static_cast<int64_t>(x) + y + k) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<int>(z % 3) - 1;
}

void draw_drawn_rect(SDL_Surface* surface, Color color, const Rect& r, int thickness, int border_radius) {
    (void)border_radius;
    if (!surface) return;
    layout_recorder::note_panel(surface, r);
    const int x = r.x, y = r.y, w = r.w, h = r.h;
    auto o = [&](int k) { return drawn_rect_jitter(x, y, k); };
    // w * i / 4 truncated toward zero, as the sketch's quarter points.
    auto q = [](int len, int i) { return static_cast<int>(static_cast<double>(len) * i / 4.0); };

    std::vector<Vec2> side(5);
    side[0] = {double(x), double(y + o(10))};
    for (int i = 1; i <= 4; ++i) side[i] = {double(x + q(w, i)), double(y + o(10 + i))};
    draw_lines(surface, color, side, thickness);

    side[0] = {double(x + w + o(20)), double(y)};
    for (int i = 1; i <= 4; ++i) side[i] = {double(x + w + o(20 + i)), double(y + q(h, i))};
    draw_lines(surface, color, side, thickness);

    side[0] = {double(x + w), double(y + h + o(30))};
    for (int i = 1; i <= 4; ++i) side[i] = {double(x + w - q(w, i)), double(y + h + o(30 + i))};
    draw_lines(surface, color, side, thickness);

    side[0] = {double(x + o(40)), double(y + h)};
    for (int i = 1; i <= 4; ++i) side[i] = {double(x + o(40 + i)), double(y + h - q(h, i))};
    draw_lines(surface, color, side, thickness);
}
