// One full frame of menu-like drawing at 1280 x 720: background, a screen's
// worth of buttons, hand-drawn panels, bars, text and the scene fade.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "combat/tuning.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/surface.h"
#include "render/bar.h"
#include "render/button.h"
#include "render/drawn_rect.h"
#include "render/fade_transition.h"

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

// ---- Leaderboard, Art Pass and settings screens ----
// Each screen as the frame loop draws it at 1280 x 720, database reads
// included: a store with a few profiles in a temporary folder and a full
// global list. Target: under 20 % of the frame budget each.
#include <time.h>

#include "online/lobby_client.h"
#include "screens/artpass_screen.h"
#include "screens/leaderboard_screen.h"
#include "screens/settings_screen.h"
#include "storage/profile_db.h"

namespace {

struct ScreenFixture {
    std::filesystem::path root;
    std::unique_ptr<ProfileDB> db;
    int pid = 0;

    ScreenFixture() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "inkclash-screens-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        Environment env{{"INKCLASH_DATA_DIR", (root / "data").string()},
                        {"APPDATA", (root / "appdata").string()},
                        {"TEMP", (root / "temp").string()},
                        {"ProgramData", (root / "programdata").string()}};
        db = std::make_unique<ProfileDB>(locate_db(env, PlatformInfo{false, false, (root / "program").string()}));
        for (int p = 0; p < 4; ++p) {
            const int id = db->create_profile("Sketcher " + std::to_string(p)).value_or(0);
            db->save_progress(id, 3 + p * 5, 40, 150 + p * 90, 10 + p, 12 + p);
            if (p == 0) pid = id;
        }
        db->get_game_serial();
        Leaderboard online;
        for (int i = 0; i < 10; ++i) online.push_back(LeaderboardEntry{"Brawler" + std::to_string(i), 30 - i, 900 - i * 70});
        replace_global_leaderboard(std::move(online));
    }
    ~ScreenFixture() {
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

ScreenFixture& screen_fixture() {
    static ScreenFixture f;
    return f;
}

// This thread's processor time in seconds.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs one frame's drawing per iteration and reports its share of the budget:
// frame_budget_pct by the clock on the wall (as BM_frame_draw), cpu_budget_pct
// by this thread's processor time, which other work on a busy machine does not inflate.
template <typename Draw>
void run_screen_frames(benchmark::State& state, Draw draw) {
    SurfacePtr screen = make_surface(1280, 720);
    long long tick = 0;
    using clock = std::chrono::steady_clock;
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        const double c0 = thread_cpu_seconds();
        draw(screen.get(), tick++);
        benchmark::DoNotOptimize(screen->pixels);
        cpu += thread_cpu_seconds() - c0;
        wall += std::chrono::duration<double>(clock::now() - t0).count();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["frame_budget_pct"] = wall / frames / (1.0 / FPS) * 100.0;
    state.counters["cpu_budget_pct"] = cpu / frames / (1.0 / FPS) * 100.0;
}

}  // namespace

static void BM_screen_leaderboard(benchmark::State& state) {
    ScreenFixture& f = screen_fixture();
    run_screen_frames(state, [&](SDL_Surface* s, long long tick) {
        draw_leaderboard_screen(s, *f.db, *global_leaderboard(), tick, "Sketcher 0", 3, Point{600, 30});
    });
}
BENCHMARK(BM_screen_leaderboard)->Unit(benchmark::kMillisecond);

static void BM_screen_artpass(benchmark::State& state) {
    run_screen_frames(state, [](SDL_Surface* s, long long tick) {
        draw_artpass_screen(s, 12, 140, 480, tick, "Sketcher 0", Point{600, 30});
    });
}
BENCHMARK(BM_screen_artpass)->Unit(benchmark::kMillisecond);

static void BM_screen_settings(benchmark::State& state) {
    ScreenFixture& f = screen_fixture();
    const DisplaySettings display{true, false, 2, false};
    run_screen_frames(state, [&](SDL_Surface* s, long long tick) {
        SettingsRects rects = draw_settings(s, *f.db, f.pid, tick, "Sketcher 0", 3, Point{600, 30}, display);
        benchmark::DoNotOptimize(rects);
    });
}
BENCHMARK(BM_screen_settings)->Unit(benchmark::kMillisecond);
