// The guest's own fighter moved by its own input in the frame it is read, by
// the same step the host runs, and quietly corrected by the host's states: on
// each state the inputs the host has not answered yet are applied again, and a
// small correction is eased away over a few drawn frames (a large one snaps).
// Without numbered answers from the host (an older host) nothing is predicted.
//
// The host applies the latest input it has once a frame, so when an input
// comes late it applies the one before twice, and when two come at once it
// skips one: its steps and the guest's inputs drift apart by a step and come
// together again. The guest allows for that: the gap (the host's steps of
// the fighter minus the input it answered) is compared with the usual gap of
// the last half second, and a step more or less is applied to match.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

class PlayerState;
struct FighterInput;

class GuestPrediction {
public:
    // Inputs kept for the host's answer: two seconds of frames. Older ones are
    // dropped (a host that far behind gets its word taken as it is).
    static constexpr std::size_t MAX_KEPT_INPUTS = 120;
    // Input numbers run from 1 and stay far below this in any match; a number
    // outside 1..MAX_INPUT_SEQ in a message is refused.
    static constexpr long long MAX_INPUT_SEQ = 1LL << 40;
    // Corrections up to this size are eased away; larger ones (a knock-back, a
    // death, a teleport) are shown at once.
    static constexpr double BLEND_MAX_PX = 8.0;
    static constexpr int BLEND_FRAMES = 6;
    // The longest haste a state may claim for the guest's fighter (a candy gives 360).
    static constexpr int MAX_HASTE_FRAMES = 3600;
    // States over which the usual gap is taken, and the most steps allowed
    // for; a larger change (a stall, a pause) is taken as the host has it.
    static constexpr std::size_t GAP_STATES = 15;
    static constexpr int MAX_GAP_STEPS = 2;

    // Where the own fighter stood and faced before a state was applied.
    struct Held {
        double x = 0, y = 0, facing = 0;
        std::string pose;
        int ftick = 0;
        bool alive = false;
    };

    // A new match: nothing kept, nothing predicted.
    void reset();
    // Numbers this frame's input and keeps it; once the host answers with
    // numbers, `own` walks and turns by it at once. Returns the number to send.
    long long record(PlayerState& own, const FighterInput& in);
    // The own fighter as it stands, before a state is applied.
    Held hold(const PlayerState& own) const;
    // After a state was applied (`own_record_applied`: `own` now holds the
    // host's record of it): takes the state's "ack" (the last input the host
    // applied) and "haste", and applies the inputs after it again. A state
    // without "ack" stops predicting (the host does not answer); a refused
    // "ack" (not a whole number, beyond what was sent, older than the last
    // one) puts `before` back while predicting. Returns whether `own` is predicted.
    bool reconcile(PlayerState& own, const nlohmann::json& state, const Held& before, bool own_record_applied);
    // One drawn frame passed: a small correction eases on.
    void advance();

    // Whether the host answers with numbers and the own fighter follows its input.
    bool active() const { return active_; }
    // How far the last state moved the predicted fighter (pixels; 0 before any).
    double last_correction_px() const { return last_correction_; }
    // States whose answer the prediction started again from.
    long long answered_states() const { return answered_; }
    // States whose "ack" was refused.
    int refused_acks() const { return refused_; }
    // What is added to the own fighter's position where it is drawn.
    Vec2 drawn_offset() const;

    // The input number of field `key` when it is a whole number in 1..MAX_INPUT_SEQ.
    static std::optional<long long> read_input_number(const nlohmann::json& msg, const char* key);

    // While it lives, the own fighter stands where it is drawn (its position
    // plus the correction still being eased away).
    class Placement {
    public:
        Placement(const GuestPrediction& prediction, PlayerState* own);
        ~Placement();
        Placement(const Placement&) = delete;
        Placement& operator=(const Placement&) = delete;

    private:
        PlayerState* own_ = nullptr;
        double x_ = 0, y_ = 0;
    };

private:
    // One input as sent, with the fighter's pose timers before it acted.
    struct Kept {
        long long seq = 0;
        double dx = 0, dy = 0, facing = 0;
        bool shoot = false, super = false, hyper = false;
        int shoot_cd = 0, atk_timer = 0;
    };
    // Runs `steps` on `own` with the host's fighter step, keeping only what
    // the guest predicts: position, facing, pose and step counter.
    void step_own(PlayerState& own, const std::vector<Kept>& steps);

    // The gap in a state just answered, and the steps to allow for it.
    int gap_steps(long long gap);

    std::deque<Kept> kept_;
    std::deque<long long> gaps_;
    long long next_seq_ = 0;
    long long acked_ = 0;
    bool active_ = false;
    // Hidden parts of the fighter's step that the record does not carry.
    int haste_ = 0;
    int shoot_cd_ = 0, atk_timer_ = 0;
    double offset_x_ = 0, offset_y_ = 0;
    int offset_frames_ = 0;
    double last_correction_ = 0;
    int refused_ = 0;
    long long answered_ = 0;
};
