// The developer console's per-frame step: applies the commands the listener
// queued to the fighter, the Art Pass values, the stored balance and the AI
// tries. Runs on the frame-loop thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>

class PlayerState;
class ProfileDB;

namespace devconsole {

// While true the solo match leaves bots and candies where they are.
inline bool _enemies_frozen = false;

// Applies every queued command in arrival order and returns the new
// (Art Pass level, Art Pass XP); `ap_state` comes back unchanged when no
// command touched the Art Pass. Fighter commands need `player`; "add_dust"
// needs `db` and `pid`.
std::pair<int, int> _process_admin_commands(PlayerState* player, std::pair<int, int> ap_state, ProfileDB* db,
                                            std::optional<int> pid, const std::optional<std::string>& game_serial);

}  // namespace devconsole
