/*
 * Synthesises each sound effect once, when a SoundBank is constructed, and keeps the finished
 * samples for get to hand out. The constructor describes an effect as a list of Tone entries;
 * render mixes them into one buffer, asking wave_value for the raw wave at each sample. The result
 * depends only on the tone list and the sample rate.
 */
#include "platform/sound_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/num.h"

namespace {

enum class Wave { sine, square, saw, triangle, noise };

// One voice of an effect: a wave gliding from f0 to f1 Hz, starting at `at`
// seconds and lasting `len`, shaped by a short attack and an exponential-ish decay.
struct Tone {
    Wave wave;
    double f0, f1;
    double at, len;
    double amp;
    double attack = 0.004;
};

// Only the fraction of phase counts, one whole unit being one cycle, and results lie between -1
// and 1. noise is the generator's state and advances on each noise sample.
double wave_value(Wave w, double phase, uint32_t& noise) {
    const double p = phase - std::floor(phase);
    switch (w) {
        case Wave::sine: return std::sin(num::TAU * p);
        case Wave::square: return p < 0.5 ? 1.0 : -1.0;
        case Wave::saw: return 2.0 * p - 1.0;
        case Wave::triangle: return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
        case Wave::noise:
            noise = noise * 1664525u + 1013904223u;  // a fixed sequence: every run sounds the same
            // The upper 24 bits give 0 to just under 2 after the division, so the result runs from
            // -1 to just under 1.
            return static_cast<double>(noise >> 8) / static_cast<double>(1u << 23) - 1.0;
    }
    return 0.0;
}

SoundSamples render(int rate, std::initializer_list<Tone> tones) {
    double end = 0;
    // The buffer must reach the end of the latest tone, which need not be the last in the list.
    for (const Tone& t : tones) end = std::max(end, t.at + t.len);
    auto out = std::make_shared<std::vector<float>>(static_cast<size_t>(std::ceil(end * rate)), 0.0f);
    uint32_t noise = 12345;
    for (const Tone& t : tones) {
        const size_t first = static_cast<size_t>(t.at * rate);
        const size_t n = static_cast<size_t>(t.len * rate);
        double phase = 0;
        for (size_t i = 0; i < n && first + i < out->size(); ++i) {
            const double x = static_cast<double>(i) / rate;  // seconds into the tone
            const double k = x / t.len;
            const double freq = t.f0 + (t.f1 - t.f0) * k;
            // Phase is summed step by step because the frequency changes; multiplying the current
            // frequency by the time would bend the glide wrongly.
            phase += freq / rate;
            const double attack = std::min(1.0, x / t.attack);
            // Squared fade: halfway through a tone the level is 0.25, so the shot with amplitude
            // 0.12 is down to 0.03 there.
            const double release = (1.0 - k) * (1.0 - k);
            (*out)[first + i] += static_cast<float>(t.amp * attack * release * wave_value(t.wave, phase, noise));
        }
    }
    return out;
}

}  // namespace

SoundBank::SoundBank(int rate) : rate_(rate) {
    using W = Wave;
    // Each Sfx value needs its own entry here, or get returns a null pointer for it. Overlapping
    // tones are added without clamping, so their amplitudes should sum to at most 1; the music box
    // reaches 0.6.
    auto& s = sounds_;
    s[size_t(Sfx::shot)] = render(rate, {{W::square, 880, 440, 0, 0.07, 0.12}});
    s[size_t(Sfx::super_shot)] = render(rate, {{W::saw, 220, 880, 0, 0.25, 0.18}, {W::noise, 0, 0, 0, 0.12, 0.06}});
    // The two saws start 2 Hz apart and end 30 Hz apart, so they beat against each other faster as
    // the pitch climbs.
    s[size_t(Sfx::hyper_shot)] =
        render(rate, {{W::saw, 110, 1760, 0, 0.35, 0.16}, {W::saw, 112, 1790, 0, 0.35, 0.12}, {W::noise, 0, 0, 0, 0.2, 0.06}});
    s[size_t(Sfx::bot_hit)] = render(rate, {{W::noise, 0, 0, 0, 0.06, 0.15}, {W::sine, 160, 90, 0, 0.09, 0.22}});
    s[size_t(Sfx::bot_killed)] = render(rate, {{W::square, 600, 100, 0, 0.2, 0.13}, {W::noise, 0, 0, 0.02, 0.15, 0.08}});
    s[size_t(Sfx::fighter_hurt)] = render(rate, {{W::saw, 200, 110, 0, 0.15, 0.2}});
    s[size_t(Sfx::level_up)] = render(rate, {{W::triangle, 523, 523, 0, 0.08, 0.25},
                                             {W::triangle, 659, 659, 0.07, 0.08, 0.25},
                                             {W::triangle, 784, 784, 0.14, 0.08, 0.25},
                                             {W::triangle, 1047, 1047, 0.21, 0.15, 0.25}});
    s[size_t(Sfx::candy)] = render(rate, {{W::sine, 1047, 1047, 0, 0.06, 0.25}, {W::sine, 1319, 1319, 0.05, 0.08, 0.25}});
    s[size_t(Sfx::music_box)] = render(rate, {{W::triangle, 1568, 1568, 0, 0.3, 0.2, 0.002},
                                              {W::triangle, 1175, 1175, 0.06, 0.3, 0.2, 0.002},
                                              {W::triangle, 1397, 1397, 0.12, 0.26, 0.2, 0.002}});
    s[size_t(Sfx::click)] = render(rate, {{W::sine, 1200, 900, 0, 0.03, 0.2, 0.001}});
    s[size_t(Sfx::purchase)] = render(rate, {{W::square, 988, 988, 0, 0.08, 0.12}, {W::square, 1319, 1319, 0.08, 0.22, 0.12}});
    s[size_t(Sfx::game_over)] = render(rate, {{W::triangle, 392, 196, 0, 0.38, 0.3}});
}
