#include "app/scenes/scene_rows.h"

#include <memory>

#include "app/game_app.h"
#include "app/multi_session.h"
#include "app/profile_session.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "match/match_escape.h"
#include "match/fighter_input.h"
#include "match/match_hud.h"
#include "match/match_overlays.h"
#include "match/match_view.h"
#include "match/multi_overlays.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "platform/program_values.h"

namespace {

// The guest: a guest peer and no host peer.
std::shared_ptr<GameClient> guest_peer(const AppState& st) { return st.shared->server.load() ? nullptr : st.shared->client.load(); }

// A guest whose host cannot be reached any more (it cannot pause or be told the end).
bool guest_lost(const AppState& st) {
    const auto c = guest_peer(st);
    return c && !c->connected();
}

void leave_session(GameApp& app) {
    app.cleanup_network();
    app.state().session_notice.clear();
    app.switch_scene(SCENE_MENU);
}

// The host ended the session on purpose: the guest is told so over the
// frozen match, and leaves for the menu when it has read it.
void host_left(GameApp& app) {
    app.cleanup_network();
    app.state().session_notice = "The host left the session.";
}

// While the notice shows, Escape or a click goes to the menu; nothing else acts.
bool notice_dismissed(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    if (st.session_notice.empty()) return false;
    if ((is_key(e, SDLK_ESCAPE) || is_left_press(e)) && !st.pending_scene) leave_session(app);
    return true;
}

// Leaving a running match by choice: the other side is told (when it can
// still hear it) and the match so far is booked.
void quit_session(GameApp& app) {
    AppState& st = app.state();
    if (const auto s = st.shared->server.load()) {
        s->send_to_client({{"type", "disconnect"}});
    } else if (const auto c = st.shared->client.load()) {
        c->send_data({{"type", "disconnect"}});
    }
    st.match.is_paused = false;
    award_xp(st, st.match.match_kills);
    leave_session(app);
}

// While paused only the pause menu's buttons work; every event ends here.
bool multi_game_capture(GameApp& app, const SDL_Event& e) {
    if (notice_dismissed(app, e)) return true;
    AppState& st = app.state();
    MatchState& m = st.match;
    if (!m.is_paused) return false;
    if (!is_left_press(e)) return true;
    if (st.net_pause_resume.is_clicked(st.mouse)) {
        if (const auto s = st.shared->server.load()) {
            host_set_paused(m, *s, false);
        } else if (const auto c = st.shared->client.load()) {
            c->send_data({{"type", "resume_request"}});  // paused until the host agrees
        }
    } else if (st.net_pause_quit.is_clicked(st.mouse)) {
        quit_session(app);
    }
    return true;
}

void multi_game_key(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    MatchState& m = st.match;
    if (e.type != SDL_KEYDOWN && e.type != SDL_CONTROLLERBUTTONDOWN) return;
    // Escape is the back key; the pause keys only pause.
    const bool escape = is_key(e, SDLK_ESCAPE);
    if (escape || (action_pressed(st, e, GameAction::pause) && !m.game_over)) {
        if (match_escape(m) == MatchEscape::leave) {
            leave_session(app);
        } else if (guest_lost(st)) {
            quit_session(app);  // nobody can pause or end this match any more
        } else if (const auto s = st.shared->server.load()) {
            host_set_paused(m, *s, true);
        } else if (const auto c = st.shared->client.load()) {
            c->send_data({{"type", "pause_request"}, {"val", true}});
        }
        return;
    }
    if (is_key(e, SDLK_r) && m.game_over && st.shared->server.load()) restart_multi_game_as_host(st);
}

// The game-over buttons; clicks on the arena do nothing (shooting is held input).
bool multi_game_click(GameApp& app, const SDL_Event&) {
    AppState& st = app.state();
    if (!st.match.game_over) return false;
    if (multi_match_pvp(st) || st.shared->pvp_mode) {
        if (game_over_back_rect().contains(st.mouse)) {
            leave_session(app);
            return true;
        }
        return false;
    }
    if (game_over_retry_rect().contains(st.mouse)) {
        if (st.shared->server.load()) restart_multi_game_as_host(st);
        return true;
    }
    if (game_over_menu_rect().contains(st.mouse)) {
        leave_session(app);
        return true;
    }
    return false;
}

MultiInput frame_input(GameApp& app, PlayerState& player) {
    const AppState& st = app.state();
    const Uint8* keys = app.host().keyboard_state();
    MultiInput in;
    in.fighter = read_fighter_input(keys, st.key_bindings, app.pad_input(), player, frame_mouse(app, true),
                                    st.display.is_3d_mode);
    // Super and hyper are held keys here (the touch buttons when those are
    // on) and held pad buttons.
    if (!st.display.mobile_controls_enabled) {
        in.fighter.super = action_held(app, GameAction::super);
        in.fighter.hyper = action_held(app, GameAction::hyper);
    } else {
        in.fighter.super = in.fighter.super || pad_action_held(app, GameAction::super);
        in.fighter.hyper = in.fighter.hyper || pad_action_held(app, GameAction::hyper);
    }
    in.music_box = action_held(app, GameAction::music_box);
    return in;
}

// The guest follows the host's restart from here: the old match (whose end
// came before the "start") is booked if this side had not seen its end.
void follow_host_restart(AppState& st, GameClient& c) {
    if (!c.host_ready()) return;
    c.set_host_ready(false);
    if (!st.match.game_over && st.match.player) award_xp(st, st.match.match_kills);
    c.get_state();  // a state still waiting belongs to the old match
    start_multi_game(st, false);
}

FrameFlow multi_game_update(GameApp& app) {
    AppState& st = app.state();
    MatchState& m = st.match;
    if (const auto c = guest_peer(st)) follow_host_restart(st, *c);
    if (m.game_over || !m.player) return FrameFlow::go_on;
    if (const auto s = st.shared->server.load()) {
        const HostStepResult r = host_step(m, *s, frame_input(app, *m.player), st.tick, st.shared->pvp_mode);
        if (r.session_ended) {
            leave_session(app);
            return FrameFlow::end_frame;
        }
        pay_multi_step(st, r.dust_awards, r.match_over);
    } else if (const auto c = st.shared->client.load()) {
        const GuestStepResult r = guest_step(m, *c, frame_input(app, *m.player));
        if (r.session_ended) {
            host_left(app);
            return FrameFlow::go_on;
        }
        pay_multi_step(st, {}, r.match_over);
    }
    return FrameFlow::go_on;
}

void multi_game_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    MatchState& m = st.match;
    const auto s = st.shared->server.load();
    const auto c = guest_peer(st);
    const bool pvp = st.shared->pvp_mode || (c && c->pvp_mode());
    auto labels = [&](SDL_Surface* surface) {
        if (s) draw_multi_labels(surface, true, s->display_ip(), !s->connected(), s->via_relay());
        else if (c) draw_multi_labels(surface, false, c->host_address(), !c->connected(), c->via_relay());
    };
    {
        // The guest draws between the host's last two states.
        std::optional<StateSmoother::Placement> placed;
        if (c) placed.emplace(m.smoother, m);
        // Its own fighter where its prediction stands, a correction eased in.
        std::optional<GuestPrediction::Placement> own_placed;
        if (c && m.player) own_placed.emplace(m.prediction, &*m.player);
        draw_match_view(screen, m, st.tick, frame_mouse(app, false), st.display, pvp, labels);
    }
    if (!st.session_notice.empty()) {
        draw_session_ended(screen, st.session_notice);
        return;
    }
    if (c && !c->connected() && !m.game_over) draw_connection_lost(screen);
    if (m.is_paused) {
        Button* buttons[] = {&st.net_pause_resume, &st.net_pause_quit};
        draw_pause_menu(screen, st.mouse, buttons, 2);
    }
}

}  // namespace

SceneRow multi_game_scene() {
    SceneRow row;
    row.id = SCENE_MULTI_GAME;
    row.capture = multi_game_capture;
    row.key = multi_game_key;
    row.click = multi_game_click;
    row.update = multi_game_update;
    row.draw = multi_game_draw;
    row.paints_whole_screen = true;
    return row;
}
