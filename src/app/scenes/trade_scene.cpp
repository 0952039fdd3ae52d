#include "app/game_app.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "app/scenes/scene_rows.h"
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
    row.nav_live = true;  // Escape does nothing here: the navigation bar leaves the trade centre
    row.click = trade_click;
    row.draw = trade_draw;
    return row;
}
