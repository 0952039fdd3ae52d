/*
 * Waits for a guest while showing how this host can be reached. Each frame the update loads the
 * shared server peer and asks for the party lobby once it is connected; the draw loads it again
 * and passes its address, relay details and any failure to the hosting screen.
 */
#include "app/game_app.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "app/scenes/scene_rows.h"
#include "net/game_server.h"
#include "platform/program_values.h"
#include "screens/hosting_screen.h"

namespace {

// The guest is in: both go to the party lobby (asked for once).
FrameFlow host_lobby_update(GameApp& app) {
    AppState& st = app.state();
    auto host = st.shared->server.load();
    // The peer stays connected through the fade, so without the pending_scene test the switch
    // would be asked for again each frame.
    if (host && host->connected() && !st.pending_scene) app.switch_scene(SCENE_PARTY_LOBBY);
    return FrameFlow::go_on;
}

void host_lobby_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    auto host = st.shared->server.load();
    std::optional<std::string> address;
    std::string failure;
    HostingRelay relay;
    if (host) {
        relay.code = host->relay_code();
        relay.problem = host->relay_problem();
        relay.only = host->relay_only();
        address = host->display_ip();
        const std::string status = host->status();
        // A prefix test: the status is shown as a failure only when it begins with "Failed" and
        // the host is not running.
        if (!host->running() && status.rfind("Failed", 0) == 0) failure = status;
    }
    draw_hosting_screen(screen, st.tick, st.profile_name, st.ap_level, address, failure, st.mouse, relay);
}

}  // namespace

SceneRow host_lobby_scene() {
    SceneRow row;
    row.id = SCENE_HOST_LOBBY;
    row.nav_live = true;
    row.key = escape_session_to_menu;
    row.update = host_lobby_update;
    row.draw = host_lobby_draw;
    return row;
}
