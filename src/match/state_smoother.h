// What the guest draws between the host's states: the fighters, bots and shots
// of the last two states, and a drawing clock about one state behind the newest,
// so that motion that arrives every second frame is drawn on every frame.
#pragma once

#include <optional>
#include <vector>

class PlayerState;
struct MatchState;

class StateSmoother {
public:
    // Forgets every state (a new match).
    void reset();
    // Records the entities of a state that was just applied to `m`.
    // `host_frame` is the host's match frame the state shows (its fighter's
    // step counter); a frame that goes backwards or jumps far starts afresh.
    // An `own_predicted` fighter is drawn where the guest's prediction put it,
    // so it is not recorded.
    void push(const MatchState& m, int host_frame, bool own_predicted = false);
    // One guest frame passed (not called while paused): the clock moves one
    // host frame on, never past the newest state nor before the one before it.
    void advance();
    // Shows the newest state as it is from now on (the match is over).
    void settle();

    // The host frame being drawn; absent before the first state.
    std::optional<double> clock() const;

    // While it lives, every fighter, bot and shot of `m` stands where it is
    // drawn now; their own positions come back when it ends. Entities that the
    // recorded states do not describe (the match changed since) stay put.
    class Placement {
    public:
        Placement(const StateSmoother& smoother, MatchState& m);
        ~Placement();
        Placement(const Placement&) = delete;
        Placement& operator=(const Placement&) = delete;

    private:
        struct Saved {
            double* x;
            double* y;
            double old_x, old_y;
        };
        void move(double& x, double& y, double nx, double ny);
        std::vector<Saved> saved_;
    };

private:
    struct Spot {
        double x = 0, y = 0;
        bool alive = false;
    };
    struct Shot {
        double x = 0, y = 0, vx = 0, vy = 0;
        int radius = 0, owner = 0;
        bool is_super = false, is_hyper = false;
        int from = -1;  // the same shot in the previous state, or -1 when it is new
    };
    struct Snap {
        int frame = 0;
        std::optional<Spot> own, remote;
        std::vector<Spot> bots;
        std::vector<Shot> shots;
    };

    // Where something at `a` in the previous state and `b` now is drawn.
    void blend(const std::optional<Spot>& a, const Spot& b, double& x, double& y) const;
    double alpha() const;
    void link_shots();

    std::optional<Snap> prev_, cur_;
    double clock_ = 0.0;
};
