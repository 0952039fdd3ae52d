#include "app/game_app.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "app/scenes/scene_rows.h"
#include "app/trade_check.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "platform/program_values.h"
#include "screens/trade_centre_screen.h"

namespace {

bool trade_click(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    if (!trade_offer_rect().contains(Point{e.button.x, e.button.y})) return false;
    auto host = st.shared->server.load();
    auto guest = st.shared->client.load();
    if (!st.canvas || (!host && !guest)) return false;
    st.canvas->set_trade_offered(!st.canvas->trade_offered());
    const nlohmann::json msg = st.canvas->trade_offered()
                                   ? nlohmann::json{{"type", "trade_offer"}, {"sprites", st.canvas->get_sprites_b64()}}
                                   : nlohmann::json{{"type", "trade_cancel"}};
    if (host) {
        host->send_to_client(msg);
    } else {
        guest->send_data(msg);
    }
    return true;
}

bool trade_in_session(const AppState& st) { return st.shared->server.load() || st.shared->client.load(); }

// Escape leaves as on other screens: back to the drawing phase while a
// session runs (the trade centre was opened from there), else to the menu.
void trade_key(GameApp& app, const SDL_Event& e) {
    if (!is_key(e, SDLK_ESCAPE) || app.state().pending_scene) return;
    app.switch_scene(trade_in_session(app.state()) ? SCENE_MULTI_DRAW : SCENE_MENU);
}

// The session's drawing phase goes on while the trade centre is open: the
// host's start and the trade itself are not missed here.
FrameFlow trade_update(GameApp& app) {
    if (trade_in_session(app.state())) run_drawing_phase_checks(app);
    return FrameFlow::go_on;
}

void trade_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    auto host = st.shared->server.load();
    auto guest = st.shared->client.load();
    TradeCentreView v;
    if (st.canvas) {
        v.has_studio = true;
        for (size_t i = 0; i < v.pictures.size(); ++i) v.pictures[i] = st.canvas->model().picture(static_cast<int>(i));
        v.offered = st.canvas->trade_offered();
    }
    v.has_peer = host || guest;
    v.lost = host ? !host->connected() : guest && !guest->connected();
    v.opponent_offered = host ? host->get_client_trade_offer().has_value()
                              : guest && guest->get_host_trade_offer().has_value();
    v.tick = st.tick;
    v.pname = st.profile_name;
    v.al = st.ap_level;
    v.mouse = st.mouse;
    draw_trade_centre(screen, v);
}

}  // namespace

SceneRow trade_scene() {
    SceneRow row;
    row.id = SCENE_TRADE;
    row.nav_live = true;
    row.key = trade_key;
    row.click = trade_click;
    row.update = trade_update;
    row.draw = trade_draw;
    return row;
}
