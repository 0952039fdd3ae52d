// The sound output: SDL's audio device fed by a mixer. Opening it may fail (no
// sound card, no driver); then the game plays silently and says so once.
#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/audio_mixer.h"

class AudioDevice {
public:
    static constexpr int RATE = 44100;

    // Opens the default output (mono float at 44.1 kHz) and starts it. On
    // failure prints one "[Inkclash] Sound is off: ..." line and stays silent.
    AudioDevice();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    bool ok() const { return device_ != 0; }
    // Starts a sound unless muted; never waits on the device.
    void play(const std::shared_ptr<const std::vector<float>>& samples);
    void set_muted(bool muted);
    bool muted() const { return muted_; }
    AudioMixer& mixer() { return mixer_; }

private:
    static void callback(void* self, Uint8* stream, int len);

    SDL_AudioDeviceID device_ = 0;
    AudioMixer mixer_;
    bool muted_ = false;
};
