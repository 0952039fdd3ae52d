/*
 * Runs the lobby where two players meet before a party match and the host picks the mode. Clicks
 * are tested against the rectangles kept from the last draw, and each update takes at most one
 * message from the peer. The host answers a join with a welcome and sends out mode changes; the
 * guest copies what it receives into the same state fields. Both sides apply the mode and open the
 * studio only at the start.
 */
#include "app/game_app.h"
#include "app/nav_actions.h"
#include "app/party_session.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "app/scenes/scene_rows.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "net/message_fields.h"
#include "net/party_messages.h"
#include "platform/num.h"
#include "platform/program_values.h"
#include "screens/party_lobby_screen.h"

namespace {

int message_mode(const nlohmann::json& msg) {
    const long long m = field_int(msg, "mode", 0);
    // A mode outside 0 to 4 becomes 0, so 4 stays 4 while 5 or -1 gives 0; the index then stays in
    // the range the host's arrows cycle through.
    return m >= 0 && m <= 4 ? static_cast<int>(m) : 0;
}

void host_step(GameApp& app, GameServer& host) {
    AppState& st = app.state();
    if (std::optional<nlohmann::json> msg = host.get_message()) {
        if (message_type(*msg) == "party_join") {
            st.party_client_name = field_name(*msg, "name", "Player");
            st.party_client_char = party_char_from_bundle(field_map(*msg, "sprites"));
            // The welcome carries the canvas's sprites, so a studio must exist before the message
            // is built.
            if (!st.canvas) open_new_studio(st);
            host.send_to_client(party_welcome_message(st.profile_name, st.canvas->get_sprites_b64(), st.party_mode_idx));
        }
    }
    // Set by the start click and cleared here first, so one click starts the party once.
    if (st.party_host_started) {
        st.party_host_started = false;
        apply_party_mode(st, st.party_mode_idx);
        open_party_studio(st, "\u2713 Party started! Draw your character!");
        host.send_to_client(party_start_message(st.party_mode_idx));
        app.switch_scene(SCENE_MULTI_DRAW);
    }
}

void guest_step(GameApp& app, GameClient& guest) {
    AppState& st = app.state();
    std::optional<nlohmann::json> msg = guest.get_message();
    if (!msg) return;
    const std::optional<std::string> type = message_type(*msg);
    if (type == "party_welcome") {
        st.party_client_name = field_name(*msg, "name", "Player");
        st.party_mode_idx = message_mode(*msg);
        st.party_client_char = party_char_from_bundle(field_map(*msg, "sprites"));
    } else if (type == "party_mode") {
        st.party_mode_idx = message_mode(*msg);
    } else if (type == "party_start") {
        // The start message carries the mode again, and this value is the one applied; earlier
        // messages only changed the index.
        st.party_mode_idx = message_mode(*msg);
        apply_party_mode(st, st.party_mode_idx);
        open_party_studio(st, "\u2713 Host started the game!");
        app.switch_scene(SCENE_MULTI_DRAW);
    }
}

FrameFlow party_lobby_update(GameApp& app) {
    // Messages wait in the peer's queue while a scene change is under way.
    const AppState& st = app.state();
    if (st.pending_scene) return FrameFlow::go_on;
    if (auto host = st.shared->server.load()) {
        host_step(app, *host);
    } else if (auto guest = st.shared->client.load()) {
        guest_step(app, *guest);
    }
    return FrameFlow::go_on;
}

bool party_lobby_click(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    const Point p{e.button.x, e.button.y};
    auto hit = [&](const char* key) {
        // A name without a rectangle counts as not hit, as before the first draw.
        auto it = st.party_rects.find(key);
        return it != st.party_rects.end() && it->second.contains(p);
    };
    if (hit("leave")) {
        app.cleanup_network();
        app.switch_scene(SCENE_MENU);
        return true;
    }
    auto host = st.shared->server.load();
    // Leaving is handled above for both sides; from here on only the host's clicks count.
    if (!host) return false;
    if (hit("mode_left") || hit("mode_right")) {
        // Wraps both ways over five modes: left from 0 gives floor_mod(-1, 5) = 4, right from 4
        // gives 0. A plain % would give -1.
        st.party_mode_idx = num::floor_mod(st.party_mode_idx + (hit("mode_left") ? -1 : 1), 5);
        host->send_to_client(party_mode_message(st.party_mode_idx));
        return true;
    }
    if (hit("start")) {
        // Without a connected guest the click is still consumed, but nothing starts.
        if (host->connected()) st.party_host_started = true;
        return true;
    }
    return false;
}

void party_lobby_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    const bool is_host = st.shared->server.load() != nullptr;
    SDL_Surface* mine = st.pictures.character.get();
    SDL_Surface* theirs = st.party_client_char.get();
    // The pictures swap by role, so both players see the host's character passed first.
    st.party_rects = draw_party_lobby(screen, st.tick, st.profile_name, st.ap_level, is_host ? mine : theirs,
                                      is_host ? theirs : mine, is_host, st.party_mode_idx, PARTY_MODE_NAMES,
                                      st.party_client_name, st.mouse);
}

}  // namespace

SceneRow party_lobby_scene() {
    SceneRow row;
    row.id = SCENE_PARTY_LOBBY;
    row.nav_live = true;
    row.key = escape_session_to_menu;
    row.click = party_lobby_click;
    row.update = party_lobby_update;
    row.draw = party_lobby_draw;
    return row;
}
