#include "app/trade_check.h"

#include "app/game_app.h"
#include "app/multi_session.h"
#include "app/nav_actions.h"
#include "app/profile_session.h"
#include "app/scenes.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "net/party_messages.h"
#include "platform/log_line.h"
#include "platform/program_values.h"

namespace {

// What the player gives away is kept first; without that copy no swap happens.
bool keep_own_locker(AppState& st) {
    if (st.canvas->keep_as_preset(BEFORE_TRADE_PRESET)) return true;
    st.canvas->show_message("Could not keep your drawings - no trade was made", 180);
    return false;
}

void trade_done(AppState& st) {
    st.canvas->set_trade_offered(false);
    st.canvas->show_message(" Trade complete!", 120);
    if (st.pid) load_profile(st, *st.pid);
    // The server's copy gets the traded drawings (the reload's answer, which
    // predates them, is then not applied).
    sync_cloud_copy(st);
    // A player who already submitted would meet the other side in the old
    // drawings: the traded ones go out as this side's fighter instead.
    const bool submitted = st.shared->server.load() ? st.host_ready_to_start : st.client_submitted_draw;
    if (!submitted) return;
    adopt_studio_locker(st);
    const nlohmann::json bundle = sprites_message(st.canvas->get_play_sprites_b64(), st.profile_name);
    if (auto host = st.shared->server.load()) host->send_to_client(bundle);
    else if (auto guest = st.shared->client.load()) guest->send_data(bundle);
}

}  // namespace

void run_trade_check(GameApp& app) {
    AppState& st = app.state();
    if (!st.canvas) return;
    if (auto host = st.shared->server.load()) {
        const std::optional<nlohmann::json> offer = host->get_client_trade_offer();
        if (!st.canvas->trade_offered() || !offer) return;
        if (!keep_own_locker(st)) {
            // The host's offer goes off, so the same failure does not repeat every frame.
            st.canvas->set_trade_offered(false);
            host->send_to_client({{"type", "trade_cancel"}});
            return;
        }
        const nlohmann::json mine = st.canvas->get_sprites_b64();
        st.canvas->swap_drawings(*offer);
        host->send_to_client({{"type", "trade_execute"}, {"sprites", mine}});
        host->clear_client_trade_offer();
        trade_done(st);
        return;
    }
    if (auto guest = st.shared->client.load()) {
        if (!guest->check_trade_executed()) return;
        // The guest's own word counts: a host that executes a trade this
        // player is not offering at this moment takes nothing from it.
        if (!st.canvas->trade_offered()) {
            log_game_line("A trade the host carried out was ignored: this player was not offering one");
            return;
        }
        const std::optional<nlohmann::json> offer = guest->get_host_trade_offer();
        if (!offer) {
            log_game_line("A trade the host carried out was ignored: the host had no offer standing");
            return;
        }
        if (!keep_own_locker(st)) return;
        st.canvas->swap_drawings(*offer);
        guest->clear_host_trade_offer();
        trade_done(st);
    }
}

void run_drawing_phase_checks(GameApp& app) {
    AppState& st = app.state();
    if (auto guest = st.shared->client.load(); guest && !st.shared->server.load() && guest->host_ready() && !st.pending_scene) {
        guest->set_host_ready(false);
        start_multi_game(st, false);
        app.switch_scene(SCENE_MULTI_GAME);
    }
    run_trade_check(app);
}
