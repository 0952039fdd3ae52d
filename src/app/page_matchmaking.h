// The page's online matchmaking: PolledMatchmaking over the game's own
// topic requests (the browser's fetch) and polled relay peers, stepped by
// the frame loop. It ends as the desktop's search does: with the shared
// state's success value for the menu, or back in "idle".
#pragma once

class GameApp;

// READY with ONLINE MATCHMAKING where no background task can run: the state
// is "searching" already (start_matchmaking set it) and the search begins.
void start_polled_matchmaking(GameApp& app);

// Once a frame, after the peers' own polls: steps the search, if one runs.
// A cancel (the state back in "idle", or the cancel flag) ends it.
void step_polled_matchmaking(GameApp& app);
