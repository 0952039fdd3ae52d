/*
 * Sounds go from play() into the mixer, and SDL's audio thread pulls the mix out through
 * callback(). device_ stays 0 when SDL's audio or the device cannot be opened, and play() then
 * returns at once.
 */
#include "platform/audio_device.h"

#include <cstdio>

AudioDevice::AudioDevice() {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::printf("[Inkclash] Sound is off: %s\n", SDL_GetError());
        std::fflush(stdout);
        return;
    }
    SDL_AudioSpec want{};
    want.freq = RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = &AudioDevice::callback;
    want.userdata = this;
    // The final 0 allows no format changes, so SDL converts for the hardware itself and the
    // callback can rely on mono floats at RATE.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0) {
        std::printf("[Inkclash] Sound is off: %s\n", SDL_GetError());
        std::fflush(stdout);
        return;
    }
    // SDL opens a device paused; the callback gets no sound out until this call.
    SDL_PauseAudioDevice(device_, 0);
}

AudioDevice::~AudioDevice() {
    // Runs before mixer_ is destroyed, so the callback cannot reach a dead mixer.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void AudioDevice::callback(void* self, Uint8* stream, int len) {
    auto* dev = static_cast<AudioDevice*>(self);
    // SDL gives the length in bytes: 4096 bytes are 1024 floats.
    dev->mixer_.mix(reinterpret_cast<float*>(stream), static_cast<size_t>(len) / sizeof(float));
}

void AudioDevice::play(const std::shared_ptr<const std::vector<float>>& samples) {
    if (muted_ || device_ == 0) return;
    mixer_.play(samples);
}

void AudioDevice::set_muted(bool muted) {
    muted_ = muted;
    if (muted) mixer_.clear();
}
