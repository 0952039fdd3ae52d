// Mixes the sounds that are playing into one stream: each voice adds its
// samples, and the sum is held within full scale by a soft limiter, so several
// effects at once never clip. Any thread may start a voice; the audio thread mixes.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class AudioMixer {
public:
    // Starts a sound (mono samples in -1..1 at the stream's rate); the samples
    // are shared, not copied.
    void play(std::shared_ptr<const std::vector<float>> samples);
    // Fills `out` with the next `count` mono samples and advances every voice;
    // finished voices are dropped.
    void mix(float* out, size_t count);
    size_t voices() const;
    // Stops everything at once.
    void clear();

private:
    struct Voice {
        std::shared_ptr<const std::vector<float>> samples;
        size_t pos = 0;
    };
    mutable std::mutex mutex_;
    std::vector<Voice> voices_;
};

// The soft limiter: unchanged below 0.8, then bent smoothly toward 1 so no
// sample ever leaves -1..1.
float soft_limit(float x);
