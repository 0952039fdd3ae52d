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

// Starts joining the host at `target`. Does nothing for a target that does
// not decode. A new guest peer replaces any earlier one at once; the attempt
// (up to its 5-second time-out) runs on a background task, and its outcome is
// taken up by the frame loop: on success the party lobby opens and
// "party_join" is sent; on failure the peer keeps its "Failed: " status.
// Returns whether an attempt started.
bool connect_to_ip(GameApp& app, const std::string& target);

// Runs on the frame loop once the attempt of `peer` ended (exposed for tests).
void finish_connect(GameApp& app, const std::shared_ptr<GameClient>& peer, bool ok);
