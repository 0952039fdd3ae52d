// Building the networked match on one side from the two players' drawings.
#pragma once

class GameApp;

// Called by the host when it starts or restarts, by the guest when "start" arrives.
void start_multi_game(GameApp& app, bool is_host);
