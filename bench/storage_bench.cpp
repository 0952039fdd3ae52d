// Frame-thread costs of the stored changes a player makes most: saving progress
// after a match, the studio's save of the whole locker (six drawings and the
// scripts), and the profile list. Each mirrored change hands the three backup
// copies to the store's background writer; that writing is not frame time and
// is not counted, but it runs alongside on the same cores. The database holds
// 20 profiles with six drawings each.
#include <SDL2/SDL_ttf.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/surface.h"
#include "storage/profile_db.h"
#include "studio/drawing_canvas.h"

namespace fs = std::filesystem;

namespace {

// The studio's slot sides from Art Pass level 7 on (the largest pictures).
constexpr int SLOT_SIDES[6] = {220, 100, 100, 120, 80, 80};
const std::map<std::string, std::string> SCRIPTS{
    {"ON SHOOT", "TRIPLE SHOT"}, {"ON HIT", "NONE"}, {"ON KILL", "RAGE MODE"}, {"ALWAYS", "ORBIT SHIELD"}};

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
            std::vector<SurfacePtr> own;
            for (int i = 0; i < 6; ++i) own.push_back(drawing(SLOT_SIDES[i], p * 6 + i));
            db->save_locker(pid, pictures(own), SCRIPTS);
            db->save_progress(pid, 1 + p, p * 10, p * 40, p * 3, p);
        }
        for (int i = 0; i < 6; ++i) locker.push_back(drawing(SLOT_SIDES[i], 1000 + i));
        db->wait_for_backups();
    }
    static std::map<int, const SDL_Surface*> pictures(const std::vector<SurfacePtr>& six) {
        std::map<int, const SDL_Surface*> out;
        for (int i = 0; i < 6; ++i) out[i] = six[static_cast<size_t>(i)].get();
        return out;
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
    f.db->wait_for_backups();  // after the timed loop: not counted
    state.counters["db_bytes"] = static_cast<double>(fs::file_size(f.db->where().DB_PATH));
}
BENCHMARK(BM_save_progress)->Unit(benchmark::kMillisecond)->UseRealTime();

// The locker as the studio saves it on FIGHT!: six pictures (encoded here)
// and the scripts in one transaction, then one hand-off to the backup writer.
void BM_save_locker(benchmark::State& state) {
    Fixture& f = fixture();
    const int pid = f.pids[3];
    const std::map<int, const SDL_Surface*> six = Fixture::pictures(f.locker);
    for (auto _ : state) benchmark::DoNotOptimize(f.db->save_locker(pid, six, SCRIPTS));
    f.db->wait_for_backups();  // after the timed loop: not counted
}
BENCHMARK(BM_save_locker)->Unit(benchmark::kMillisecond)->UseRealTime();

// The studio's whole save (DrawingCanvas::save_all) of a level-30 locker.
void BM_studio_save_all(benchmark::State& state) {
    Fixture& f = fixture();
    DrawingCanvas canvas(30, f.db.get(), f.pids[4]);
    for (int i = 0; i < 6; ++i) {
        SDL_Surface* s = canvas.model().picture(i);
        SDL_BlitSurface(f.locker[static_cast<size_t>(i)].get(), nullptr, s, nullptr);
    }
    for (auto _ : state) benchmark::DoNotOptimize(canvas.save_all());
    f.db->wait_for_backups();  // after the timed loop: not counted
}
BENCHMARK(BM_studio_save_all)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_list_profiles(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto list = f.db->list_profiles();
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_list_profiles)->Unit(benchmark::kMicrosecond);

}  // namespace
