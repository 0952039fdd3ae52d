// Online matchmaking: the search for an announced host, hosting with
// announcements on the topic when none can be joined, and the menu's check
// that takes a found match into the drawing phase. The search and the host
// loop run on background tasks; everything touching the profile, the studio
// or the scene runs on the frame loop.
#pragma once

#include <memory>

class GameApp;
class GameClient;
struct AppState;

// READY with ONLINE MATCHMAKING while idle: the state becomes "searching" and
// the search starts on a background task (in the page, where there are none,
// the frame loop steps it: page_matchmaking.h). The cancel flag is cleared here,
// before the task starts, so a cancel that comes first is never lost.
void start_matchmaking(GameApp& app);

// Step 5 of both searches, on the frame loop: the guest peer `peer` found
// a host. The studio is made when missing, the player's sprites go to the
// host, and the menu is told (success "client"). Nothing happens when a
// cancel has dropped the peer meanwhile.
void enter_matchmade_session(AppState& st, const std::shared_ptr<GameClient>& peer);

// READY (reading CANCEL) while searching or hosting: the tasks are told to
// stop, the state is "idle" again and both peers are stopped and dropped.
void cancel_matchmaking_by_ready(GameApp& app);

// The menu's per-frame check: a match found by either side opens the
// drawing phase with a new studio and the message of that side.
void check_matchmaking_success(GameApp& app);

// The host loop's pass length and how many passes lie between two
// announcements (about ten seconds plus the time of the request).
inline constexpr int MATCHMAKING_PASS_MS = 100;
inline constexpr int MATCHMAKING_PASSES_PER_ANNOUNCEMENT = 100;
// Passes the first announcement waits at most for the relay room.
inline constexpr int MATCHMAKING_RELAY_WAIT_PASSES = 30;
