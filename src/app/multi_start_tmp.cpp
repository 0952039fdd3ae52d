// Temporary: replaced by the networked match's own start when it lands.
#include "app/multi_start.h"

#include "app/game_app.h"

void start_multi_game(GameApp& app, bool) { app.state().match.game_over = false; }
