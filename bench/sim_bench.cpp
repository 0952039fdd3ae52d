// Cost of the combat simulation in a busy two-player match: one host step
// (both fighters, six bots of every kind, ~300 shots, 40 spark bursts) and the
// snapshot records of a full state as the host sends it every second frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "combat/bot.h"
#include "platform/game_random.h"
#include "combat/particle.h"
#include "combat/player_state.h"
#include "combat/projectile.h"
#include "combat/tuning.h"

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

}  // namespace
