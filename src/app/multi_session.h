// The networked match as the profile session sees it: a match built from the
// loaded profile and the other player's last drawings, the host's restart,
// and a step's rewards paid.
#pragma once

#include <vector>

#include "app/app_state.h"
#include "match/multi_match.h"

// Builds this side's match: the own fighter from the loaded profile, the
// other player's from their last "sprites" (the host peer's `client_sprites`,
// the guest peer's `host_sprites`). The match's PvP flag is `pvp_mode` on the
// host and the guest peer's flag (from "start") on the guest. Does not change
// the scene and sends nothing. Works without a peer (no drawings for the
// other fighter).
void start_multi_game(AppState& st, bool is_host);
// The host's restart after game over: a fresh match, then "start" to the
// guest, which follows from its own match scene.
void restart_multi_game_as_host(AppState& st);
// The PvP flag of this side's match (drawing and end test).
bool multi_match_pvp(const AppState& st);
// Requests the host fighter's kill dust (with a game serial) and books the
// match when it ended.
void pay_multi_step(AppState& st, const std::vector<double>& dust_awards, bool match_over);
