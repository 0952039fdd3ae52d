/*
 * Keeps a list of playing voices, each a shared sample buffer with a read position. play() appends
 * a voice, and mix() sums the next stretch of each one, drops those that have ended and limits the
 * total. One mutex guards the list, since the two run on different threads.
 */
#include "platform/audio_mixer.h"

#include <algorithm>
#include <cmath>

float soft_limit(float x) {
    constexpr float knee = 0.8f;
    const float a = std::fabs(x);
    if (a <= knee) return x;
    // Above the knee the curve approaches 1 without reaching it.
    const float over = (a - knee) / (1.0f - knee);
    // A sum of 1.0 gives over = 1, and 0.8 + 0.2 * tanh(1) is about 0.95.
    const float bent = knee + (1.0f - knee) * std::tanh(over);
    return x < 0 ? -bent : bent;
}

void AudioMixer::play(std::shared_ptr<const std::vector<float>> samples) {
    if (!samples || samples->empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // A burst of the same effect cannot pile up without end.
    if (voices_.size() >= 32) voices_.erase(voices_.begin());
    voices_.push_back(Voice{std::move(samples), 0});
}

void AudioMixer::mix(float* out, size_t count) {
    std::fill(out, out + count, 0.0f);
    std::lock_guard<std::mutex> lock(mutex_);
    for (Voice& v : voices_) {
        // The subtraction cannot wrap, because ended voices are erased after each mix. A voice
        // with 300 samples left adds 300 to a block of 1024.
        const size_t n = std::min(count, v.samples->size() - v.pos);
        const float* src = v.samples->data() + v.pos;
        for (size_t i = 0; i < n; ++i) out[i] += src[i];
        v.pos += n;
    }
    std::erase_if(voices_, [](const Voice& v) { return v.pos >= v.samples->size(); });
    // Limits the finished sum, not each voice, so quiet mixes pass unchanged.
    for (size_t i = 0; i < count; ++i) out[i] = soft_limit(out[i]);
}

size_t AudioMixer::voices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return voices_.size();
}

void AudioMixer::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    voices_.clear();
}
