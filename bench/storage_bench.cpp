// Costs of the stored changes a player makes most: saving progress after a
// match (with three mirror copies), the studio's save of six drawings, and the
// profile list. The database holds 20 profiles with six drawings each.
#include <SDL2/SDL_ttf.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>

#include "platform/draw.h"
#include "platform/surface.h"
#include "storage/profile_db.h"
#include "storage/sql_statement.h"

namespace fs = std::filesystem;

namespace {

constexpr int SLOT_SIDES[6] = {140, 60, 100, 120, 80, 80};
constexpr const char* SLOT_NAMES[6] = {"char", "proj", "super", "hyper", "accessory", "pet"};

// A drawing like a player's: strokes and blobs of colour on a transparent canvas.
SurfacePtr drawing(int side, int seed) {
    SurfacePtr s = make_surface(side, side);
    for (int k = 0; k < 12; ++k) {
        double a = (seed * 31 + k * 17) % 360 * std::numbers::pi / 180.0;
        Vec2 p1{side / 2.0 + side * 0.4 * std::cos(a), side / 2.0 + side * 0.4 * std::sin(a)};
        Vec2 p2{side / 2.0 - side * 0.3 * std::sin(a * 2), side / 2.0 + side * 0.3 * std::cos(a * 3)};
        Color c((seed * 50 + k * 20) % 256, (k * 70) % 256, (seed * 13 + 90) % 256);
        draw_line(s.get(), c, p1, p2, 3 + k % 5);
        draw_circle(s.get(), c, p2, side / 12.0 + k % 4);
    }
    return s;
}

// One database in a temporary folder with its three mirrors, filled once.
struct Fixture {
    fs::path root;
    std::unique_ptr<ProfileDB> db;
    std::vector<int> pids;
    std::vector<SurfacePtr> locker;

    Fixture() {
        TTF_Init();
        std::string tmpl = (fs::temp_directory_path() / "inkclash-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        Environment env{{"INKCLASH_DATA_DIR", (root / "data").string()},
                        {"APPDATA", (root / "appdata").string()},
                        {"TEMP", (root / "temp").string()},
                        {"ProgramData", (root / "programdata").string()}};
        db = std::make_unique<ProfileDB>(locate_db(env, PlatformInfo{false, false, (root / "program").string()}));
        for (int p = 0; p < 20; ++p) {
            int pid = db->create_profile("Player " + std::to_string(p)).value_or(0);
            pids.push_back(pid);
            for (int i = 0; i < 6; ++i) {
                SurfacePtr d = drawing(SLOT_SIDES[i], p * 6 + i);
                db->save_art(pid, SLOT_NAMES[i], d.get());
            }
            db->save_progress(pid, 1 + p, p * 10, p * 40, p * 3, p);
        }
        for (int i = 0; i < 6; ++i) locker.push_back(drawing(SLOT_SIDES[i], 1000 + i));
    }
    ~Fixture() {
        db.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
        TTF_Quit();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_save_progress(benchmark::State& state) {
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state) {
        int pid = f.pids[i % f.pids.size()];
        benchmark::DoNotOptimize(f.db->save_progress(pid, 5, i % 1000, 100 + i, 20 + i, 17));
        ++i;
    }
    state.counters["db_bytes"] = static_cast<double>(fs::file_size(f.db->where().DB_PATH));
}
BENCHMARK(BM_save_progress)->Unit(benchmark::kMillisecond);

// The studio's save: six drawings (each its own change, mirrored), then the
// active scripts written on the connection directly.
void BM_save_locker(benchmark::State& state) {
    Fixture& f = fixture();
    const int pid = f.pids[3];
    for (auto _ : state) {
        for (int i = 0; i < 6; ++i) f.db->save_art(pid, SLOT_NAMES[i], f.locker[i].get());
        SqlStatement st(f.db->con, "INSERT OR REPLACE INTO settings (profile_id, key, value) VALUES (?, 'active_scripts', ?)");
        st.bind(1, pid).bind(2, "{\"ON SHOOT\": \"NONE\", \"ON HIT\": \"NONE\", \"ON KILL\": \"NONE\", \"ALWAYS\": \"NONE\"}").run();
    }
}
BENCHMARK(BM_save_locker)->Unit(benchmark::kMillisecond);

void BM_list_profiles(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto list = f.db->list_profiles();
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_list_profiles)->Unit(benchmark::kMicrosecond);

}  // namespace
