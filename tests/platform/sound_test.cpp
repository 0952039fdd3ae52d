/*
 * Follows a sound from the bank of ready-made samples, through the mixer that adds voices together
 * and limits the sum, to the SDL device whose own thread pulls the mix. The bank and mixer tests
 * need no device and inspect the samples directly. The device test watches the number of active
 * voices, since the dummy driver makes nothing audible.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

#include "platform/audio_device.h"
#include "platform/audio_mixer.h"
#include "platform/sound_bank.h"

namespace {

TEST(SoundBank, EveryEffectIsShortAudibleWithinFullScaleAndItsOwn) {
    const SoundBank bank(44100);
    std::set<std::vector<float>> distinct;
    for (int i = 0; i < SFX_COUNT; ++i) {
        const auto& s = *bank.get(static_cast<Sfx>(i));
        SCOPED_TRACE(std::string(SFX_NAMES[static_cast<size_t>(i)]));
        ASSERT_FALSE(s.empty());
        // At 44100 samples a second the limits are 17640 and 441 samples.
        EXPECT_LT(s.size(), 44100u * 4 / 10) << "under 400 ms";
        EXPECT_GT(s.size(), 44100u / 100) << "longer than 10 ms";
        float peak = 0;
        double energy = 0;
        for (float v : s) {
            peak = std::max(peak, std::fabs(v));
            energy += double(v) * v;
        }
        EXPECT_LE(peak, 1.0f);
        EXPECT_GT(std::sqrt(energy / s.size()), 0.01) << "not silent";
        distinct.insert(s);
    }
    // The set compares whole sample vectors, so two effects with the same sound would collapse
    // into one entry and lower the count.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(SFX_COUNT));
}

TEST(AudioMixer, ManySoundsAtOnceNeverLeaveFullScale) {
    const SoundBank bank(44100);
    AudioMixer mixer;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < SFX_COUNT; ++i) mixer.play(bank.get(static_cast<Sfx>(i)));
    EXPECT_EQ(mixer.voices(), 24u);
    std::vector<float> out(2048);
    float peak = 0;
    bool loud = false;
    // 20 blocks of 2048 make 40960 values, more than twice the longest effect allowed above, so
    // each voice has time to finish.
    for (int block = 0; block < 20; ++block) {
        mixer.mix(out.data(), out.size());
        for (float v : out) {
            peak = std::max(peak, std::fabs(v));
            loud = loud || std::fabs(v) > 0.8f;
        }
    }
    EXPECT_TRUE(loud) << "the pile-up really reaches the limiter";
    EXPECT_LT(peak, 1.0f);
    EXPECT_EQ(mixer.voices(), 0u) << "finished voices are dropped";
    // Below the knee the limiter changes nothing.
    EXPECT_EQ(soft_limit(0.5f), 0.5f);
    EXPECT_EQ(soft_limit(-0.8f), -0.8f);
    EXPECT_LE(soft_limit(50.0f), 1.0f);
    EXPECT_GE(soft_limit(-50.0f), -1.0f);
    EXPECT_GT(soft_limit(0.95f), 0.8f) << "loud stays loud";
}

TEST(AudioDevice, TheDummyDriverPlaysAndMutingStopsEverything) {
    AudioDevice dev;  // tests run with SDL_AUDIODRIVER=dummy
    ASSERT_TRUE(dev.ok());
    const SoundBank bank(AudioDevice::RATE);
    dev.play(bank.get(Sfx::bot_killed));
    EXPECT_EQ(dev.mixer().voices(), 1u);
    dev.set_muted(true);
    // Muting drops the voices already playing, so they do not resume after unmuting.
    EXPECT_EQ(dev.mixer().voices(), 0u);
    dev.play(bank.get(Sfx::shot));
    EXPECT_EQ(dev.mixer().voices(), 0u) << "nothing starts while muted";
    dev.set_muted(false);
    dev.play(bank.get(Sfx::shot));
    // The device's own thread mixes the short shot to its end.
    for (int i = 0; i < 100 && dev.mixer().voices() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The wait above gives up after 100 x 20 ms, two seconds, so a device thread that never mixes
    // fails here instead of hanging the test.
    EXPECT_EQ(dev.mixer().voices(), 0u);
}

}  // namespace
