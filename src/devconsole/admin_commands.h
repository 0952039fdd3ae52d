// The developer console's per-frame step: applies the commands the listener
// queued to the fighter, the Art Pass values, the stored balance, the AI
// tries and the virtual gamepads. Runs on the frame-loop thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/action_queue.h"
#include "platform/virtual_gamepad.h"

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
    // The pads "pad_attach" plugs in, oldest first (none: the pad commands do nothing).
    std::vector<std::unique_ptr<VirtualGamepad>>* virtual_pads = nullptr;
};

// At most this many virtual pads at once.
inline constexpr size_t MAX_VIRTUAL_PADS = 4;

// Applies every queued command in arrival order and returns the new
// (Art Pass level, Art Pass XP); `ap_state` comes back unchanged when no
// command touched the Art Pass. Fighter commands need a player; "add_dust"
// needs the store and a profile.
std::pair<int, int> _process_admin_commands(std::pair<int, int> ap_state, const AdminTargets& t);

}  // namespace devconsole
