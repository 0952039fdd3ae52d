/*
 * Runs the drawing phase of a two-player session, for host and guest alike. Events go to the
 * studio until FIGHT!, which saves the locker and sends the drawings to the other side; the guest
 * also reports itself ready. The host can then start with Space or a click once both have
 * submitted. A stored server peer makes this side the host, and the client peer counts only
 * without one.
 */
#include "app/game_app.h"
#include "app/multi_session.h"
#include "app/nav_actions.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "app/scenes/scene_rows.h"
#include "app/trade_check.h"
#include "match/match_overlays.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "net/join_code.h"
#include "net/party_messages.h"
#include "platform/program_values.h"
#include "screens/drawing_phase_overlays.h"

namespace {

// Each role has its own flag, so the one read depends on whether a server peer exists.
bool submitted(const AppState& st) { return st.shared->server.load() ? st.host_ready_to_start : st.client_submitted_draw; }

// The host starts once both players have submitted.
void try_host_start(GameApp& app) {
    AppState& st = app.state();
    auto host = st.shared->server.load();
    // On a guest the host is null, so Space and clicks start nothing there. The pending_scene test
    // stops a second press during the fade from sending the start message again.
    if (!host || !st.host_ready_to_start || !host->client_ready() || st.pending_scene) return;
    host->send_to_client(start_message(st.shared->pvp_mode));
    start_multi_game(st, true);
    app.switch_scene(SCENE_MULTI_GAME);
}

// FIGHT!: the locker is saved and becomes this side's fighter, and the
// drawings go to the other player.
void submit(GameApp& app) {
    AppState& st = app.state();
    // Adopting comes before the sprites are read from the canvas below. The canvas must exist by
    // now; multi_draw_event opens it before any FIGHT! can arrive.
    adopt_studio_locker(st);
    const nlohmann::json bundle = sprites_message(st.canvas->get_play_sprites_b64(), st.profile_name);
    if (auto host = st.shared->server.load()) {
        host->send_to_client(bundle);
        st.host_ready_to_start = true;
    } else if (auto guest = st.shared->client.load()) {
        guest->send_data(bundle);
        // Sent after the drawings, because ready is what lets the host start.
        guest->send_data(ready_message());
        st.client_submitted_draw = true;
    }
}

void send_trade(const AppState& st, bool on, const nlohmann::json& bundle) {
    // The bundle goes only into an offer; a cancel ignores it, so its caller passes an empty one.
    const nlohmann::json msg = on ? nlohmann::json{{"type", "trade_offer"}, {"sprites", bundle}}
                                  : nlohmann::json{{"type", "trade_cancel"}};
    if (auto host = st.shared->server.load()) {
        host->send_to_client(msg);
    } else if (auto guest = st.shared->client.load()) {
        guest->send_data(msg);
    }
}

void multi_draw_key(GameApp& app, const SDL_Event& e) {
    if (is_key(e, SDLK_ESCAPE)) {
        // Leaving the drawing phase keeps what was drawn, as the studio does.
        if (!leave_studio_saved(app.state())) return;
        escape_session_to_menu(app, e);
        return;
    }
    if (is_key(e, SDLK_SPACE)) try_host_start(app);
}

void multi_draw_event(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    if (!st.canvas) open_new_studio(st);
    // Once submitted, the studio gets no more events, so the drawings already sent can't be edited
    // here. A host's click tries to start; a guest's does nothing.
    if (submitted(st)) {
        if (is_left_press(e)) try_host_start(app);
        return;
    }
    const StudioResult result = st.canvas->handle_event(e);
    switch (result.action) {
        case StudioAction::fight:
            app.play(Sfx::click);
            submit(app);
            break;
        case StudioAction::update_equipped: st.equipped_items = result.equipped_items; break;
        case StudioAction::trade_offer: send_trade(st, true, st.canvas->get_sprites_b64()); break;
        case StudioAction::trade_cancel: send_trade(st, false, {}); break;
        default: break;
    }
}

FrameFlow multi_draw_update(GameApp& app) {
    run_drawing_phase_checks(app);
    return FrameFlow::go_on;
}

void multi_draw_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    // A draw can come before the first event, so the studio is opened here too.
    if (!st.canvas) open_new_studio(st);
    auto host = st.shared->server.load();
    auto guest = st.shared->client.load();
    StudioView view;
    view.title_override = "Draw Your Fighter! (Multiplayer)";
    view.has_peer = host || guest;
    // Asks the peer of this side's role; with neither peer it is false.
    view.opponent_offered = host ? host->get_client_trade_offer().has_value()
                                 : guest && guest->get_host_trade_offer().has_value();
    view.owned_items = st.owned_items;
    view.equipped_items = st.equipped_items;
    view.throw_keys = st.key_bindings.keys_text(GameAction::music_box);
    st.canvas->draw(screen, st.tick, st.profile_name, st.ap_level, st.mouse, view);

    if (host) {
        // A host reached only through the relay has no address for a badge.
        const UPnPManager& upnp = host->upnp();
        // A public code needs both a successful mapping and a known external address. Otherwise
        // the local address is shown, as LAN only when the mapping attempt is done and as pending
        // until then.
        if (!host->relay_only() && upnp.success() && upnp.external_ip()) {
            draw_host_code_badge(screen, UpnpBadge::public_code, ip_to_code(*upnp.external_ip()), st.tick);
        } else if (!host->relay_only()) {
            draw_host_code_badge(screen, upnp.done() ? UpnpBadge::lan_only : UpnpBadge::pending, ip_to_code(host->ip()),
                                 st.tick);
        }
    } else if (guest) {
        draw_guest_link_badge(screen, guest->connected());
    }

    // With both peers stored the host's link decides, and with neither nothing counts as lost. A
    // lost link hides the ready and waiting overlays.
    const bool lost = (host && !host->connected()) || (!host && guest && !guest->connected());
    if (lost) {
        draw_connection_lost_overlay(screen);
    } else if (host && st.host_ready_to_start) {
        // Matches the test in try_host_start: the ready overlay appears when both have submitted.
        // A host who is first sees the waiting one.
        if (host->client_ready()) {
            draw_ready_overlay(screen, st.tick);
        } else {
            draw_waiting_overlay(screen, true, "Waiting for Client to Submit", st.tick);
        }
    } else if (!host && guest && st.client_submitted_draw) {
        draw_waiting_overlay(screen, false, "Submitted! Waiting for Host", st.tick);
    }
}

bool multi_draw_typing(GameApp& app) {
    const AppState& st = app.state();
    // Before the studio is opened there is no field to type in, so this is false.
    return st.canvas && st.canvas->typing();
}

}  // namespace

SceneRow multi_draw_scene() {
    SceneRow row;
    row.id = SCENE_MULTI_DRAW;
    row.nav_live = true;  // only its TRADE tab answers, and it keeps the session (see nav_bar_click)
    row.key = multi_draw_key;
    row.event = multi_draw_event;
    row.update = multi_draw_update;
    row.draw = multi_draw_draw;
    row.typing = multi_draw_typing;
    return row;
}
