/*
 * Turns the loaded profile and the connected peer into a running match, and pays for what happens
 * in it. Both start paths go through start_multi_game, which fills a MultiSetup from the profile
 * and the peer and hands it to the match's own overload. The peers and the shared PvP flag live in
 * st.shared, so each function loads the peer again and copes with none being there.
 */
#include "app/multi_session.h"

#include "app/profile_session.h"
#include "app/solo_session.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "online/lobby_client.h"

bool multi_match_pvp(const AppState& st) {
    // A host peer wins over a guest peer when both slots are filled.
    if (st.shared->server.load()) return st.shared->pvp_mode.load();
    if (const auto c = st.shared->client.load()) return c->pvp_mode();
    return st.shared->pvp_mode.load();
}

void start_multi_game(AppState& st, bool is_host) {
    MultiSetup setup;
    setup.is_host = is_host;
    setup.own = own_fighter_setup(st);
    if (is_host) {
        setup.pvp = st.shared->pvp_mode.load();
        if (const auto s = st.shared->server.load()) {
            setup.other_sprites = s->client_sprites();
            setup.other_name = s->client_name();
            // A throw the guest asked for as the last match ended is not carried into this one.
            (void)s->get_music_box_request();
        }
    } else {
        const auto c = st.shared->client.load();
        setup.pvp = c ? c->pvp_mode() : st.shared->pvp_mode.load();
        if (c) {
            setup.other_sprites = c->host_sprites();
            setup.other_name = c->host_name();
        }
    }
    start_multi_game(st.match, setup);
    st.session_notice.clear();
}

void restart_multi_game_as_host(AppState& st) {
    start_multi_game(st, true);
    // The flag sent is read from the same shared field the new match was just built with.
    if (const auto s = st.shared->server.load()) s->send_to_client({{"type", "start"}, {"pvp", st.shared->pvp_mode.load()}});
}

void pay_multi_step(AppState& st, const std::vector<double>& dust_awards, bool match_over) {
    if (st.game_serial && !st.game_serial->empty()) {
        // One request goes out per amount, so awards of 5 and 10 make two requests, not one of 15.
        for (double amount : dust_awards) award_dust_async(action_queue_of(st.shared), *st.game_serial, amount, dust_award_callback(st));
    }
    // XP does not depend on the game serial, unlike the dust above.
    if (match_over) award_xp(st, st.match.match_kills);
}
