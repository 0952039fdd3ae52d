#include "platform/game_random.h"

int GameRandom::randint(int a, int b) {
    if (b <= a) return a;
    // Rejection sampling keeps every value equally likely on every platform.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(b) - a) + 1;
    const uint64_t limit = (uint64_t{1} << 32) / span * span;
    uint64_t v;
    do {
        v = engine_();
    } while (v >= limit);
    return static_cast<int>(a + static_cast<int64_t>(v % span));
}

double GameRandom::random() {
    // 53 random bits, like a double's mantissa.
    uint64_t hi = engine_() >> 5, lo = engine_() >> 6;
    return (static_cast<double>(hi) * 67108864.0 + static_cast<double>(lo)) / 9007199254740992.0;
}

GameRandom& game_random() {
    static GameRandom rng;
    return rng;
}
