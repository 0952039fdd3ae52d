// Joining a host from the friends screen: by join code or address, the
// attempt running off the frame loop while the screen says "Connecting…".
#pragma once

#include <memory>
#include <string>

class GameApp;
class GameClient;

// The address to connect to: the target itself when it holds ".", else the
// join code decoded; "" when it does not decode.
std::string join_target_address(const std::string& target);

// What a typed target asks for: the direct address (or "") and the relay
// room (or ""). "1KZ3W8-ABC234" (the hosting screen's code with a relay
// room) is the join code 1KZ3W8 with the room ABC234 behind it; a bare code
// that could be a room code may be either. `relay_first` is set for such a
// bare code: the relay answers at once whether the room exists, where a
// direct attempt at a made-up address waits its whole time-out.
struct JoinTarget {
    std::string address;
    std::string room;
    bool relay_first = false;
};
JoinTarget parse_join_target(const std::string& target);

// Starts joining the host at `target`: directly, and through the relay room
// the target names when the direct way fails (or the other way round, see
// JoinTarget). Does nothing for a target that names neither. A new guest peer replaces any earlier one at once; the attempt
// (up to its 5-second time-out) runs on a background task, and its outcome is
// taken up by the frame loop: on success the party lobby opens and
// "party_join" is sent; on failure the peer keeps its "Failed: " status.
// Returns whether an attempt started.
bool connect_to_ip(GameApp& app, const std::string& target);

// Without background tasks (the page) the attempt is a relay join that
// the frame loop drives: this takes up its end once it has one.
void finish_polled_connect(GameApp& app);

// Runs on the frame loop once the attempt of `peer` ended (exposed for tests).
void finish_connect(GameApp& app, const std::shared_ptr<GameClient>& peer, bool ok);
