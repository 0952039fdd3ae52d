// Frames of drawing at 1280 x 720: a menu-like frame (background, a screen's
// worth of buttons, hand-drawn panels, bars, text and the scene fade) and the
// screens themselves as the frame loop draws them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "combat/tuning.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/bar.h"
#include "render/button.h"
#include "render/drawn_rect.h"
#include "render/fade_transition.h"
#include "studio/drawing_canvas.h"

static void BM_frame_draw(benchmark::State& state) {
    SurfacePtr screen = make_surface(1280, 720);
    std::vector<Button> buttons;
    for (int i = 0; i < 9; ++i) buttons.emplace_back(20 + i * 138, 10, 130, 40, "TAB " + std::to_string(i), COL_WHITE, COL_LIGHT_GRAY);
    for (int i = 0; i < 4; ++i) buttons.emplace_back(980, 200 + i * 70, 240, 56, "BUTTON", COL_WHITE, COL_LIGHT_GRAY);
    buttons[2].hovered = true;
    FadeTransition fade;
    fade.start_in();
    fade.alpha = 128;

    using clock = std::chrono::steady_clock;
    double total = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        fill(screen.get(), COL_BG);
        for (int p = 0; p < 6; ++p) {
            Rect panel{60 + (p % 3) * 300, 110 + (p / 3) * 260, 270, 230};
            draw_rect(screen.get(), COL_WHITE, panel, 0, 12);
            draw_drawn_rect(screen.get(), COL_MID_GRAY, panel, 2);
            draw_text(screen.get(), "Panel " + std::to_string(p), TextStyle{22, true}, COL_NEAR_BLACK, panel.x + 16, panel.y + 12);
            draw_text(screen.get(), "A line of secondary text", TextStyle{14}, COL_GRAY, panel.x + 16, panel.y + 48);
            draw_bar(screen.get(), panel.x + 16, panel.y + 190, 190, 18, 0.1 * (p + 3), COL_GREEN, COL_LIGHT_GRAY, "64/100");
        }
        for (Button& b : buttons) b.draw(screen.get());
        fade.draw(screen.get());
        benchmark::DoNotOptimize(screen->pixels);
        total += std::chrono::duration<double>(clock::now() - t0).count();
    }
    const double per_frame = total / static_cast<double>(state.iterations());
    state.counters["frame_budget_pct"] = per_frame / (1.0 / FPS) * 100.0;
}
BENCHMARK(BM_frame_draw)->Unit(benchmark::kMillisecond);

// The drawing studio on the big character canvas with the full palette while a
// stroke is being painted: one motion sample of a wide brush and one drawn frame.
static void BM_screen_studio(benchmark::State& state) {
    set_screen_size(1280, 720);
    SurfacePtr screen = make_surface(1280, 720);
    DrawingCanvas canvas(15, nullptr, std::nullopt);
    canvas.brush_size = 20;
    const Rect f = canvas._get_rect();
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = f.x + 20;
    e.button.y = f.y + 20;
    canvas.handle_event(e);

    using clock = std::chrono::steady_clock;
    double total = 0;
    long long tick = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        // A zig-zag across the canvas, 12 pixels a sample (a quick hand movement).
        const int step = static_cast<int>(tick % 30);
        SDL_Event m{};
        m.type = SDL_MOUSEMOTION;
        m.motion.x = f.x + 20 + (step < 15 ? step : 30 - step) * 12;
        m.motion.y = f.y + 20 + static_cast<int>(tick % 180);
        m.motion.state = SDL_BUTTON_LMASK;
        canvas.handle_event(m);
        canvas.draw(screen.get(), tick, "Player", 15, Point{m.motion.x, m.motion.y});
        ++tick;
        benchmark::DoNotOptimize(screen->pixels);
        total += std::chrono::duration<double>(clock::now() - t0).count();
    }
    const double per_frame = total / static_cast<double>(state.iterations());
    state.counters["frame_budget_pct"] = per_frame / (1.0 / FPS) * 100.0;
}
BENCHMARK(BM_screen_studio)->Unit(benchmark::kMillisecond);
