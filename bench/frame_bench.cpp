// One full frame of menu-like drawing at 1280 x 720: background, a screen's
// worth of buttons, hand-drawn panels, bars, text and the scene fade; and one
// frame of each finished screen (profiles, main menu, shop) as a player sees it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "combat/tuning.h"
#include "match/heavy_field.h"
#include "match/match_view.h"
#include "match/solo_match.h"
#include "platform/draw.h"
#include "platform/game_random.h"
#include "platform/fonts.h"
#include "platform/surface.h"
#include "render/bar.h"
#include "render/button.h"
#include "render/drawn_rect.h"
#include "render/fade_transition.h"
#include "online/lobby_client.h"
#include "screens/artpass_screen.h"
#include "screens/leaderboard_screen.h"
#include "screens/main_menu.h"
#include "screens/marketplace_screen.h"
#include "screens/profile_screen.h"
#include "screens/settings_screen.h"
#include "storage/profile_db.h"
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

namespace {

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs `frame` once per iteration and reports the share of the 60 fps budget it
// takes: by the wall clock, and by this thread's CPU time (steady on a busy machine).
template <typename Frame>
void run_frames(benchmark::State& state, Frame&& frame) {
    using clock = std::chrono::steady_clock;
    double total = 0, cpu = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        const double c0 = thread_cpu_seconds();
        frame();
        cpu += thread_cpu_seconds() - c0;
        total += std::chrono::duration<double>(clock::now() - t0).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_budget_pct"] = total / n / (1.0 / FPS) * 100.0;
    state.counters["cpu_budget_pct"] = cpu / n / (1.0 / FPS) * 100.0;
}

// A profile database in a temporary folder, removed afterwards.
struct TempProfiles {
    std::filesystem::path root;
    std::unique_ptr<ProfileDB> db;

    explicit TempProfiles(int count) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "inkclash-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        Environment env{{"INKCLASH_DATA_DIR", (root / "data").string()}, {"ProgramData", (root / "programdata").string()}};
        db = std::make_unique<ProfileDB>(locate_db(env, PlatformInfo{false, false, (root / "program").string()}));
        for (int p = 0; p < count; ++p) db->create_profile("Player " + std::to_string(p), "230,60,80");
    }
    ~TempProfiles() {
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// A drawing-like image: coloured strokes on a transparent canvas.
SurfacePtr sketch(int side) {
    SurfacePtr s = make_surface(side, side);
    for (int k = 0; k < 10; ++k) {
        draw_line(s.get(), Color(40 + k * 20, 80, 200 - k * 15), Vec2{side * 0.1, side * (0.1 + k * 0.08)},
                  Vec2{side * 0.9, side * (0.9 - k * 0.07)}, 4);
    }
    draw_circle(s.get(), COL_ORANGE, Vec2{side / 2.0, side / 3.0}, side / 6.0);
    return s;
}

}  // namespace

// The profile list filling the screen (eight rows under the create button), one row hovered.
static void BM_screen_profiles(benchmark::State& state) {
    TempProfiles store(8);
    ProfileScreen screen(*store.db);
    SurfacePtr frame = make_surface(1280, 720);
    long long tick = 0;
    run_frames(state, [&] {
        screen.draw(frame.get(), tick++, Point{600, 300});
        benchmark::DoNotOptimize(frame->pixels);
    });
}
BENCHMARK(BM_screen_profiles)->Unit(benchmark::kMillisecond);

// The busiest menu: a drawn character and pet to scale, the two-figure
// illustration, the CANCEL state with its status line and the update banner.
static void BM_screen_menu(benchmark::State& state) {
    SurfacePtr character = sketch(140), pet = sketch(80);
    MenuView view;
    view.selected_mode = 4;
    view.char_image = character.get();
    view.pet_image = pet.get();
    view.matchmaking_state = "hosting";
    view.host_code = "2V4K0A";
    view.update_available = true;
    view.latest_version = "1.0.60";
    view.mouse = Point{1100, 620};
    SurfacePtr frame = make_surface(1280, 720);
    long long tick = 0;
    run_frames(state, [&] {
        draw_menu(frame.get(), tick++, 30, "Player 1", view);
        benchmark::DoNotOptimize(frame->pixels);
    });
}
BENCHMARK(BM_screen_menu)->Unit(benchmark::kMillisecond);

// The shop with a hovered BUY button and a purchase message showing.
static void BM_screen_shop(benchmark::State& state) {
    SurfacePtr frame = make_surface(1280, 720);
    const std::vector<std::string> owned{"music_box"};
    const std::string msg = bought_message("music_box", true);
    long long tick = 0;
    run_frames(state, [&] {
        int timer = MARKETPLACE_MSG_FRAMES;
        auto rects = draw_marketplace_screen(frame.get(), 150.5, owned, tick++, "Player 1", 12, Point{490, 490}, msg, timer);
        benchmark::DoNotOptimize(rects);
        benchmark::DoNotOptimize(frame->pixels);
    });
}
BENCHMARK(BM_screen_shop)->Unit(benchmark::kMillisecond);

// ---- Leaderboard, Art Pass and settings screens ----
// Each screen as the frame loop draws it at 1280 x 720, database reads
// included: a store with a few profiles in a temporary folder and a full
// global list. Target: under 20 % of the frame budget each.
namespace {

struct ScreenFixture {
    std::filesystem::path root;
    std::unique_ptr<ProfileDB> db;
    int pid = 0;
    LeaderboardBoard board;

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
        board.replace(std::move(online));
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
        draw_leaderboard_screen(s, *f.db, *f.board.get(), tick, "Sketcher 0", 3, Point{600, 30});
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

// The drawing studio on the big character canvas with the full palette while a
// stroke is being painted: one motion sample of a wide brush and one drawn frame.
static void BM_screen_studio(benchmark::State& state) {
    set_screen_size(1280, 720);
    SurfacePtr screen = make_surface(1280, 720);
    DrawingCanvas canvas(15, nullptr, std::nullopt);
    canvas.model().change_brush_size(20 - canvas.model().brush_size());
    const Rect f = canvas.frame();
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = f.x + 20;
    e.button.y = f.y + 20;
    canvas.handle_event(e);

    long long tick = 0;
    run_frames(state, [&] {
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
    });
}
BENCHMARK(BM_screen_studio)->Unit(benchmark::kMillisecond);

// ---- A busy solo match: one step plus the whole 2-D match view ----

namespace {

// Drawn art for every slot: a filled blob with an outline at the slot's play size.
SurfacePtr blob(int side, Color c) {
    SurfacePtr s = make_surface(side, side);
    draw_circle(s.get(), c, Vec2{side / 2.0, side / 2.0}, side / 2.0 - 1);
    draw_circle(s.get(), COL_NEAR_BLACK, Vec2{side / 2.0, side / 2.0}, side / 2.0 - 1, 2);
    return s;
}

}  // namespace

// One solo step plus the match view, in the top-down or the chase view.
// Plays match frames, each one match step and the whole match view, with the
// fighter walking right and firing; `refill` puts the field back every ten
// frames (not timed) and `facing` aims each one. Reports the frames' share of
// a 60 fps frame by the wall clock and in the thread's processor time.
void play_match_frames(benchmark::State& state, const DisplaySettings& display, SDL_Surface* screen,
                       const std::function<void(MatchState&)>& refill, const std::function<double(long long)>& facing) {
    MouseInput mouse;
    mouse.pos = {900, 300};
    using clock = std::chrono::steady_clock;
    double total = 0, cpu_total = 0;
    long long tick = 1;
    MatchState m;
    size_t shots = 0, sparks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (heavy_field_refill_due(tick)) refill(m);
        state.ResumeTiming();
        auto t0 = clock::now();
        const double c0 = thread_cpu_seconds();
        FighterInput in;
        in.dx = 1;
        in.facing = facing(tick);
        in.shoot = true;
        benchmark::DoNotOptimize(solo_step(m, in, tick++, false));
        fill(screen, COL_BG);
        draw_match_view(screen, m, tick, mouse, display);
        benchmark::DoNotOptimize(screen->pixels);
        total += std::chrono::duration<double>(clock::now() - t0).count();
        cpu_total += thread_cpu_seconds() - c0;
        shots += m.projectiles.size();
        for (const Particle& p : m.particles) sparks += p.sparks.size();
    }
    const double n = static_cast<double>(state.iterations());
    // Wall time counts whatever else the machine runs; CPU time is the frame's own cost.
    state.counters["frame_budget_pct"] = total / n / (1.0 / FPS) * 100.0;
    state.counters["cpu_budget_pct"] = cpu_total / n / (1.0 / FPS) * 100.0;
    state.counters["shots_avg"] = static_cast<double>(shots) / n;
    state.counters["sparks_avg"] = static_cast<double>(sparks) / n;
}

void run_solo_frames(benchmark::State& state, bool view_3d) {
    set_screen_size(1280, 720);
    DisplaySettings display;
    display.is_3d_mode = view_3d;
    game_random().seed(7);
    SurfacePtr screen = make_surface(1280, 720);
    SurfacePtr art[6] = {blob(DRAW_SPRITE_SIZE, COL_BLUE),    blob(DRAW_PROJ_SIZE, COL_RED),
                         blob(DRAW_SUPER_SIZE, COL_ORANGE),   blob(DRAW_HYPER_SIZE, COL_PINK),
                         blob(DRAW_ACCESSORY_SIZE, COL_GOLD), blob(DRAW_PET_SIZE, COL_GREEN)};
    SoloSetup setup;
    setup.name = "Bench";
    setup.ap_level = 30;
    setup.d_char = art[0].get();
    setup.d_proj = art[1].get();
    setup.d_super = art[2].get();
    setup.d_hyper = art[3].get();
    setup.d_accessory = art[4].get();
    setup.d_pet = art[5].get();
    MatchState start;
    start_solo_game(start, std::move(setup));
    start.player->god_mode = true;  // the match never ends during the run
    start.player->super_unlocked = true;
    for (int i = 0; i < 100; ++i) {
        const bool mine = i % 2 == 0;
        start.projectiles.emplace_back(100 + (i * 37) % 1080, 80 + (i * 53) % 560, i * 0.3, mine ? 7.5 : 5.0,
                                       mine ? 8 : 5, mine ? 12 : 8, false, false, mine ? 0 : -1,
                                       mine ? art[1].get() : nullptr);
        start.projectiles.back().life = 1000000;
    }
    for (int i = 0; i < 30; ++i) start.particles.emplace_back(200 + i * 30, 300, COL_ORANGE, 8);
    for (int i = 0; i < 3; ++i) start.candies.emplace_back(300 + i * 200, 200);
    // Keep the field busy: the same 100 shots and 30 bursts every ten frames.
    play_match_frames(state, display, screen.get(), [&](MatchState& m) {
        m.player = start.player;
        m.bots = start.bots;
        m.projectiles = start.projectiles;
        m.particles = start.particles;
        m.candies = start.candies;
    }, [](long long) { return 0.3; });
}

static void BM_solo_frame(benchmark::State& state) { run_solo_frames(state, false); }
BENCHMARK(BM_solo_frame)->Unit(benchmark::kMillisecond);

static void BM_solo_frame_3d(benchmark::State& state) { run_solo_frames(state, true); }
BENCHMARK(BM_solo_frame_3d)->Unit(benchmark::kMillisecond);

// ---- The heavy match: the busiest field a match shows (match/heavy_field.h) ----

void run_heavy_frames(benchmark::State& state, bool view_3d) {
    set_screen_size(1280, 720);
    DisplaySettings display;
    display.is_3d_mode = view_3d;
    game_random().seed(7);
    SurfacePtr screen = make_surface(1280, 720);
    const HeavyFieldArt art;
    MatchState start;
    start_heavy_field(start, art);
    play_match_frames(state, display, screen.get(), [&](MatchState& m) { refill_heavy_field(m, start); },
                      [](long long tick) { return 0.3 + 0.01 * static_cast<double>(tick % 10); });
}

static void BM_heavy_frame(benchmark::State& state) { run_heavy_frames(state, false); }
BENCHMARK(BM_heavy_frame)->Unit(benchmark::kMillisecond);

static void BM_heavy_frame_3d(benchmark::State& state) { run_heavy_frames(state, true); }
BENCHMARK(BM_heavy_frame_3d)->Unit(benchmark::kMillisecond);
