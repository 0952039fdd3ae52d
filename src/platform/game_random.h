// The game's one shared pseudo-random generator. It can be seeded, and its
// state saved and restored, so a run can be replayed and side uses (such as
// drawing) can borrow it without changing the numbers the game logic sees.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

class GameRandom {
public:
    using State = std::mt19937;

    explicit GameRandom(uint32_t seed = std::random_device{}()) : engine_(seed) {}

    void seed(uint32_t s) { engine_.seed(s); }
    State save() const { return engine_; }
    void restore(const State& s) { engine_ = s; }

    // A whole number drawn uniformly from a..b, both ends included (a <= b).
    int randint(int a, int b);
    // A fraction drawn uniformly from [0, 1).
    double random();
    // A fraction drawn uniformly from [a, b).
    double uniform(double a, double b) { return a + (b - a) * random(); }
    // An index drawn uniformly from 0..n-1 (n >= 1).
    size_t index(size_t n) { return static_cast<size_t>(randint(0, static_cast<int>(n) - 1)); }

private:
    std::mt19937 engine_;
};

// The generator the whole game draws from (frame-loop thread only).
GameRandom& game_random();
