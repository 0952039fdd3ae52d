// Cost of the combat simulation in a busy two-player match: one host step
// (both fighters, six bots of every kind, ~300 shots, 40 spark bursts) and the
// snapshot records of a full state as the host sends it every second frame.
// And how long scripted players survive the real solo match: one who never
// moves, and one who aims at the nearest bot and backs away from close ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "combat/bot.h"
#include "platform/game_random.h"
#include "combat/particle.h"
#include "combat/player_state.h"
#include "combat/projectile.h"
#include "combat/tuning.h"
#include "match/fighter_input.h"
#include "match/solo_match.h"

namespace {

struct Match {
    std::vector<PlayerState> fighters;
    std::vector<Bot> bots;
    std::vector<Projectile> projectiles;
    std::vector<Particle> particles;
    long long tick = 0;
};

Match busy_match() {
    set_screen_size(1280, 720);
    GameRandom& rng = game_random();
    rng.seed(2024);
    Match m;
    ActiveScripts triple = default_scripts();
    triple["ON SHOOT"] = "TRIPLE SHOT";
    triple["ALWAYS"] = "HEAL WAVE";
    ActiveScripts panic = default_scripts();
    panic["ON HIT"] = "PANIC EXPLODE";
    panic["ON SHOOT"] = "PAINT TRAIL";
    m.fighters.emplace_back(500, 360, 0, nullptr, nullptr, nullptr, nullptr, 20, nullptr, nullptr, triple);
    m.fighters.emplace_back(780, 360, 1, nullptr, nullptr, nullptr, nullptr, 20, nullptr, nullptr, panic);
    for (PlayerState& f : m.fighters) {
        f.gain_xp(529);  // level 5: super charging
        f.god_mode = true;  // keeps the match busy for as long as the benchmark runs
        f.active_items = {"cursor_hat"};
    }
    const Rect a = ARENA_RECT;
    for (int i = 0; i < NUM_BOTS; ++i) {
        m.bots.emplace_back(rng.randint(a.left() + 80, a.right() - 80), rng.randint(a.top() + 80, a.bottom() - 80), i);
        m.bots.back().hp = 40;  // wounded, so the doctors heal
    }
    for (int i = 0; i < 300; ++i) {
        const int owner = i % 3 - 1;  // bots' and both fighters' shots
        Projectile p(rng.uniform(a.left(), a.right()), rng.uniform(a.top(), a.bottom()), rng.uniform(0, 6.283),
                     owner < 0 ? BOT_PROJ_SPEED : PROJ_SPEED, owner < 0 ? 5 : 12, owner < 0 ? 8 : 24, false, false,
                     owner);
        p.life = rng.randint(20, 90);
        m.projectiles.push_back(p);
    }
    for (int i = 0; i < 40; ++i) {
        m.particles.emplace_back(rng.uniform(a.left(), a.right()), rng.uniform(a.top(), a.bottom()), COL_ORANGE,
                                 i % 2 ? 14 : 6);
    }
    return m;
}

// One host step of a co-op match, in the order the networked match runs it.
void match_step(Match& m) {
    ++m.tick;
    PlayerState& p0 = m.fighters[0];
    PlayerState& p1 = m.fighters[1];
    const double aim = m.tick * 0.05;
    p0.apply_input(1, 0.5, aim, true, true, true, m.projectiles, &m.bots);
    p1.apply_input(-0.5, 1, -aim, true, true, false, m.projectiles, &m.bots);
    std::vector<PlayerState*> targets{&p0, &p1};
    for (Bot& b : m.bots) b.update(targets, &m.projectiles, &m.bots, &m.particles);
    for (Projectile& s : m.projectiles) s.update();

    const size_t n = m.projectiles.size();
    for (size_t i = 0; i < n; ++i) {
        Projectile& s = m.projectiles[i];
        if (!s.alive) continue;
        const Rect sr = s.get_rect();
        if (s.owner_id >= 0) {
            for (Bot& b : m.bots) {
                if (!b.alive || !sr.intersects(b.get_rect())) continue;
                b.take_damage(s.damage);
                s.alive = false;
                m.particles.emplace_back(s.x, s.y, COL_ORANGE, 6);
                PlayerState& shooter = s.owner_id == p0.pid ? p0 : p1;
                shooter.on_hit();
                if (!b.alive) {
                    shooter.kills += 1;
                    shooter.gain_xp(XP_PER_KILL);
                    m.particles.emplace_back(b.x, b.y, COL_RED, 14);
                }
                break;
            }
        } else {
            for (PlayerState* f : targets) {
                if (!f->alive || !sr.intersects(f->get_rect())) continue;
                f->take_damage(s.damage);
                s.alive = false;
                m.particles.emplace_back(s.x, s.y, COL_BLUE, 6);
                break;
            }
        }
    }
    std::erase_if(m.projectiles, [](const Projectile& s) { return !s.alive; });
    for (Particle& p : m.particles) p.update();
    std::erase_if(m.particles, [](const Particle& p) { return !p.alive; });
}

nlohmann::ordered_json state_message(const Match& m) {
    nlohmann::ordered_json bots = nlohmann::ordered_json::array();
    for (const Bot& b : m.bots) bots.push_back(b.to_dict());
    nlohmann::ordered_json projs = nlohmann::ordered_json::array();
    for (const Projectile& s : m.projectiles) projs.push_back(s.to_dict());
    return nlohmann::ordered_json{{"type", "state"},
                          {"p0", m.fighters[0].to_dict()},
                          {"p1", m.fighters[1].to_dict()},
                          {"bots", std::move(bots)},
                          {"projs", std::move(projs)}};
}

void BM_match_step(benchmark::State& state) {
    const Match start = busy_match();
    size_t shots = 0, sparks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Match m = start;  // every step starts from the same busy match
        state.ResumeTiming();
        match_step(m);
        benchmark::DoNotOptimize(m.projectiles.data());
        shots = m.projectiles.size();
        sparks = m.particles.size();
    }
    state.counters["shots_after"] = static_cast<double>(shots);
    state.counters["bursts_after"] = static_cast<double>(sparks);
}
BENCHMARK(BM_match_step)->Unit(benchmark::kMicrosecond);

// Many steps in a row from the busy start: the match as it really evolves
// (shots expire and are replaced by new fire); reported per step.
void BM_match_step_sustained(benchmark::State& state) {
    const Match start = busy_match();
    for (auto _ : state) {
        state.PauseTiming();
        Match m = start;
        state.ResumeTiming();
        for (int i = 0; i < 60; ++i) match_step(m);
        benchmark::DoNotOptimize(m.projectiles.data());
    }
    state.SetItemsProcessed(state.iterations() * 60);
}
BENCHMARK(BM_match_step_sustained)->Unit(benchmark::kMicrosecond);

void BM_state_to_dict(benchmark::State& state) {
    const Match m = busy_match();
    for (auto _ : state) {
        nlohmann::json msg = state_message(m);
        benchmark::DoNotOptimize(msg);
    }
    state.counters["shots"] = static_cast<double>(m.projectiles.size());
}
BENCHMARK(BM_state_to_dict)->Unit(benchmark::kMicrosecond);

// The same state as the text that goes on the wire.
void BM_state_to_text(benchmark::State& state) {
    const Match m = busy_match();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = state_message(m).dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_state_to_text)->Unit(benchmark::kMicrosecond);

// ---- Survival of scripted players in the solo match ----

// A run that lasts this long counts as endless: the match never ended.
constexpr long long SURVIVAL_CAP_FRAMES = 600LL * FPS;
constexpr int STAND_STILL_RUNS = 400;
constexpr int KITING_RUNS = 200;
// The kiting player backs away from bots nearer than this, and keeps off the walls.
constexpr double KITE_RANGE = 230;
constexpr double WALL_MARGIN = 110;

// What a player holds this frame: keys by scancode, the pointer, and whether
// Space was pressed (the super).
struct HeldInput {
    std::array<Uint8, SDL_NUM_SCANCODES> keys{};
    MouseInput mouse;
    bool space = false;
};

// Stands where the match put it: no key, no button, the pointer resting.
HeldInput stand_still(const MatchState&) {
    HeldInput in;
    in.mouse.pos = Point{SCREEN_W / 2, 100};
    return in;
}

// Holds fire at the nearest live bot, walks away from bots within KITE_RANGE
// (the nearer, the harder) while keeping off the walls, and fires the super
// when it is ready. Keys are what a player presses: eight directions.
HeldInput kite(const MatchState& m) {
    HeldInput in;
    const PlayerState& p = *m.player;
    const Bot* nearest = nullptr;
    double nearest_d = 1e9, ax = 0.0, ay = 0.0;
    for (const Bot& b : m.bots) {
        if (!b.alive) continue;
        const double d = std::hypot(b.x - p.x, b.y - p.y);
        if (d < nearest_d) {
            nearest_d = d;
            nearest = &b;
        }
        if (d < KITE_RANGE && d > 0) {
            const double w = (KITE_RANGE - d) / KITE_RANGE;
            ax += (p.x - b.x) / d * w;
            ay += (p.y - b.y) / d * w;
        }
    }
    const Rect& a = ARENA_RECT;
    const double push = 1.2;
    if (p.x - a.left() < WALL_MARGIN) ax += push * (1 - (p.x - a.left()) / WALL_MARGIN);
    if (a.right() - p.x < WALL_MARGIN) ax -= push * (1 - (a.right() - p.x) / WALL_MARGIN);
    if (p.y - a.top() < WALL_MARGIN) ay += push * (1 - (p.y - a.top()) / WALL_MARGIN);
    if (a.bottom() - p.y < WALL_MARGIN) ay -= push * (1 - (a.bottom() - p.y) / WALL_MARGIN);
    const double len = std::hypot(ax, ay);
    if (len > 0.05) {
        const double ux = ax / len, uy = ay / len;
        in.keys[SDL_SCANCODE_D] = ux > 0.38;
        in.keys[SDL_SCANCODE_A] = ux < -0.38;
        in.keys[SDL_SCANCODE_S] = uy > 0.38;
        in.keys[SDL_SCANCODE_W] = uy < -0.38;
    }
    if (nearest) {
        in.mouse.pos = Point{static_cast<int>(nearest->x), static_cast<int>(nearest->y)};
        in.mouse.left_held = true;
    }
    in.space = p.super_unlocked && p.super_charge >= SUPER_CHARGE_MAX;
    return in;
}

struct RunResult {
    double seconds = 0.0;
    int level = 1;
    bool capped = false;
};

// One solo match from its start to the fighter's death (or the cap), each frame
// as the frame loop runs it: the key presses, then the held keys and pointer
// read as for a real player, then the solo step.
template <typename Player>
RunResult survive(uint32_t seed, Player&& player) {
    set_screen_size(1280, 720);
    game_random().seed(seed);
    MatchState m;
    start_solo_game(m, SoloSetup{});
    const KeyBindings keys;  // the default keys, as a new player has them
    long long tick = 1000 + seed % 600;  // the global frame counter: candies come on its multiples of 600
    while (!m.game_over && m.match_frames < SURVIVAL_CAP_FRAMES) {
        HeldInput held = player(m);
        if (held.space) solo_fire_super(m);
        const FighterInput in = read_fighter_input(held.keys.data(), keys, std::nullopt, *m.player, held.mouse, false);
        solo_step(m, in, tick, false);
        m.cues.clear();
        ++tick;
    }
    return RunResult{static_cast<double>(m.match_frames) / FPS, m.player->level, !m.game_over};
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double quantile_of(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

void BM_solo_survival(benchmark::State& state) {
    double still_mean = 0, kite_median = 0, kite_p10 = 0, kite_p90 = 0, kite_level = 0;
    int capped = 0;
    for (auto _ : state) {
        double still_sum = 0;
        for (int s = 0; s < STAND_STILL_RUNS; ++s) still_sum += survive(1 + s, stand_still).seconds;
        still_mean = still_sum / STAND_STILL_RUNS;

        std::vector<double> times;
        int levels = 0;
        capped = 0;
        for (int s = 0; s < KITING_RUNS; ++s) {
            const RunResult r = survive(5000 + s, kite);
            times.push_back(r.seconds);
            levels += r.level;
            capped += r.capped ? 1 : 0;
        }
        kite_median = median_of(times);
        kite_p10 = quantile_of(times, 0.1);
        kite_p90 = quantile_of(times, 0.9);
        kite_level = static_cast<double>(levels) / KITING_RUNS;
    }
    state.counters["stand_still_s"] = still_mean;
    state.counters["kiting_median_s"] = kite_median;
    state.counters["kiting_p10_s"] = kite_p10;
    state.counters["kiting_p90_s"] = kite_p90;
    state.counters["kiting_end_level"] = kite_level;
    state.counters["kiting_capped"] = capped;
    // Goals: the still player lasts 10 s on average; the kiting player's median
    // is 2 to 5 minutes, and no run is endless.
    const bool met = still_mean >= 10 && kite_median >= 120 && kite_median <= 300 && capped == 0;
    state.counters["goals_met"] = met ? 1 : 0;
}
BENCHMARK(BM_solo_survival)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
