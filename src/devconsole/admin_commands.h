// The developer console's per-frame step: applies the commands the listener
// queued to the fighter, the Art Pass values, the stored balance and the AI
// tries. Runs on the frame-loop thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/action_queue.h"

class PlayerState;
class ProfileDB;

namespace devconsole {

// What the commands may change; the frame loop owns all of it. Absent parts
// make their commands do nothing.
struct AdminTargets {
    PlayerState* player = nullptr;  // the fighter of a running match
    ProfileDB* db = nullptr;
    std::optional<int> pid;
    std::optional<std::string> game_serial;
    int* ai_preset_tries = nullptr;
    // While true the solo match leaves bots and candies where they are.
    bool* enemies_frozen = nullptr;
    // Where the lobby's answer to "add_dust" is put (none: it is dropped).
    std::shared_ptr<ActionQueue> answers;
};

// Applies every queued command in arrival order and returns the new
// (Art Pass level, Art Pass XP); `ap_state` comes back unchanged when no
// command touched the Art Pass. Fighter commands need a player; "add_dust"
// needs the store and a profile.
std::pair<int, int> _process_admin_commands(std::pair<int, int> ap_state, const AdminTargets& t);

}  // namespace devconsole
