// The game's sound effects, made by the program itself at start from simple
// waveforms with envelopes: nothing to ship, nothing to load.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

enum class Sfx {
    shot,
    super_shot,
    hyper_shot,
    bot_hit,
    bot_killed,
    fighter_hurt,
    level_up,
    candy,
    music_box,
    click,
    purchase,
    game_over,
};
inline constexpr int SFX_COUNT = 12;
inline constexpr std::array<std::string_view, SFX_COUNT> SFX_NAMES{
    "shot", "super", "hyper", "hit", "kill", "hurt", "level up", "candy", "music box", "click", "purchase", "game over",
};

using SoundSamples = std::shared_ptr<const std::vector<float>>;

// Every effect rendered as mono float samples at `rate` samples a second.
class SoundBank {
public:
    explicit SoundBank(int rate);
    const SoundSamples& get(Sfx e) const { return sounds_[static_cast<size_t>(e)]; }
    int rate() const { return rate_; }

private:
    int rate_;
    std::array<SoundSamples, SFX_COUNT> sounds_;
};
