// The networked match: both sides' set-up, the host's authoritative step, the
// guest's mirroring step, the state message between them and the end test.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "match/match_state.h"
#include "match/solo_match.h"

class GameClient;
class GameServer;

// What one side's match is built from.
struct MultiSetup {
    bool is_host = true;
    bool pvp = false;  // player against player: no bots
    // This side's own fighter (its `opponents` are not used).
    SoloSetup own;
    // The other player's last sprite bundle and name (empty before any arrived).
    nlohmann::json other_sprites = nlohmann::json::object();
    std::string other_name;
};

// This side's input for one frame: the fighter's, plus whether E is held.
struct MultiInput {
    FighterInput fighter;
    bool music_box = false;
};

// What a host step asks of the session.
struct HostStepResult {
    bool session_ended = false;       // the guest quit: leave for the menu, end the frame now
    std::vector<double> dust_awards;  // the host fighter's bot kills, 0.5 each
    bool match_over = false;          // the match ended in this step: the Art Pass award is due
};

// What a guest step asks of the session.
struct GuestStepResult {
    bool session_ended = false;  // the host quit: leave for the menu, end the frame now
    bool match_over = false;     // the match ended in this step: the Art Pass award is due
};

// Builds a fresh match on one side: the own fighter on its third of the
// screen (fighter id 0 on the host, 1 on the guest), the other player's
// fighter opposite it dressed in their drawings, and six bots in co-op.
void start_multi_game(MatchState& m, const MultiSetup& setup);

// One host frame of a running match (`game_over` false): the guest's
// requests, the simulation of both fighters, bots, candies and shots unless
// paused, a state every second frame and the end test. When the match ends on
// a frame that sends no state, a last state goes out anyway so the guest
// sees the end. `tick` is the global frame counter (candies).
HostStepResult host_step(MatchState& m, GameServer& server, const MultiInput& in, long long tick, bool pvp);

// One guest frame of a running match: the host's pause decision, its
// disconnect, this frame's input sent (and, with a host that answers input
// numbers, the own fighter moved by it at once), the newest state mirrored
// (the own fighter's unanswered inputs applied again on top) and the end
// test. The own music-box gate counts down one a frame while running, and
// the pets and candies, which states do not carry, move on here.
GuestStepResult guest_step(MatchState& m, GameClient& client, const MultiInput& in);

// The "state" message for the match as it stands, keys in wire order.
nlohmann::ordered_json encode_state(const MatchState& m);
// Mirrors a received state into the guest's match: its own fighter from
// "p1", the host's from "p0", bots by "bid", shots rebuilt (art by owner),
// and the candies from "candies" when the host sends them (a list; newer
// hosts only), a pick-up burst where one went away.
// Records that do not read are skipped; returns the host frame the state
// shows (the host fighter's step counter), or -1 when "p0" did not apply.
// `own_applied`, when given, tells whether "p1" was taken by the own fighter.
int apply_state(MatchState& m, const nlohmann::json& state, bool* own_applied = nullptr);
// The end test: player against player, over when either fighter is down;
// co-op, when every fighter is down.
bool multi_match_over(const MatchState& m, bool pvp);

// The host's reaction to Escape and to its pause menu's Resume.
void host_set_paused(MatchState& m, GameServer& server, bool paused);
