#include "app/trade_check.h"

#include "app/game_app.h"
#include "app/profile_session.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "platform/program_values.h"

namespace {

void trade_done(AppState& st) {
    st.canvas->set_trade_offered(false);
    st.canvas->show_message(" Trade complete!", 120);
    if (st.pid) load_profile(st, *st.pid);
}

}  // namespace

void run_trade_check(GameApp& app) {
    AppState& st = app.state();
    if (!st.canvas) return;
    if (auto host = st.shared->server.load()) {
        const std::optional<nlohmann::json> offer = host->get_client_trade_offer();
        if (!st.canvas->trade_offered() || !offer) return;
        const nlohmann::json mine = st.canvas->get_sprites_b64();
        st.canvas->swap_drawings(*offer);
        host->send_to_client({{"type", "trade_execute"}, {"sprites", mine}});
        host->clear_client_trade_offer();
        trade_done(st);
        return;
    }
    if (auto guest = st.shared->client.load()) {
        if (!guest->check_trade_executed()) return;
        if (const std::optional<nlohmann::json> offer = guest->get_host_trade_offer()) st.canvas->swap_drawings(*offer);
        guest->clear_host_trade_offer();
        trade_done(st);
    }
}
