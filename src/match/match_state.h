// Everything one match holds: the fighters, bots, shots, candies and sparks,
// the end and pause flags, the kill count that the Art Pass award books, and
// the HUD's eased bars. Solo and networked matches share it.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "combat/bot.h"
#include "combat/candy.h"
#include "combat/particle.h"
#include "combat/player_state.h"
#include "combat/projectile.h"
#include "match/guest_prediction.h"
#include "match/state_smoother.h"
#include "match/survival_card.h"
#include "match/world_opponents.h"
#include "platform/sound_bank.h"
#include "platform/surface.h"
#include "render/picture_cache.h"
#include "render/smooth_bar.h"

struct MatchState {
    std::optional<PlayerState> player;         // this side's fighter
    std::optional<PlayerState> remote_player;  // the other side's fighter (two-player session)
    std::vector<Bot> bots;
    std::vector<Projectile> projectiles;
    std::vector<Particle> particles;
    std::vector<Candy> candies;
    bool game_over = false;
    int match_kills = 0;  // kills booked into the Art Pass when the match ends
    long long match_frames = 0;  // solo match steps run: the time the fighter survived
    // The solo match's end card: the time survived beside the profile's best
    // (set by the session when the fighter died).
    std::optional<SurvivalCard> survival;
    bool is_paused = false;
    bool is_against_world = false;
    long long net_frame_counter = 0;  // never reset
    HudBars hud;
    // The match's drawings as the view last scaled and turned them.
    PictureCache pictures;
    // The other profiles' art that world-opponent bots point at; kept as long as they live.
    std::vector<WorldOpponent> opponents;
    // The other player's drawings at their play sizes (art slot order), worn by
    // `remote_player` in a two-player match; kept as long as it lives.
    std::array<SurfacePtr, 6> remote_art;
    // The guest's drawing positions between the host's states.
    StateSmoother smoother;
    // The guest's own fighter following its input before the host answers.
    GuestPrediction prediction;
    // The host's: the number of the guest's input applied last (absent while
    // the guest's inputs carry none), answered in every state.
    std::optional<long long> guest_input_ack;
    // Sounds the last steps asked for; the frame loop plays and clears them.
    std::vector<Sfx> cues;
};
