/*
 * Lets the player join by code or address, keep a list of friends, or start hosting. Keys, clicks
 * and the browser prompt edit three text fields, with active_friend_input (0 to 2) naming the one
 * that receives typing. The friend list in the state is a cache marked with the profile it was
 * read for; saving or deleting clears that mark, and the next update reads the list again. Joining
 * goes through connect_to_ip, while hosting replaces the shared server peer and opens the host
 * lobby.
 */
#include <cctype>

#include "app/connect_to_ip.h"
#include "app/game_app.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "app/scenes/scene_rows.h"
#include "match/picture_shrink.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "platform/browser_bridge.h"
#include "platform/program_values.h"
#include "screens/friends_screen.h"
#include "platform/screen_text.h"

namespace {

// Field 0 is the code or address to join, 1 the friend's name, 2 the friend's. The reference lets
// callers edit the stored text in place.
std::string& field_text(AppState& st, int field) {
    switch (field) {
        case 0: return st.join_ip_text;
        case 1: return st.friend_name_text;
        default: return st.friend_ip_text;
    }
}

// Join codes and addresses are kept upper-cased (letters of the code alphabet).
std::string upper_cased(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes of non-ASCII text can be.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool typed_nothing(const std::string& s) { return screen_text::trim(s).empty(); }

// Clears first, so without a database or profile no other profile's friends stay on show. The mark
// is set even for an empty list, which keeps the update from querying every frame.
void refresh_friends(AppState& st) {
    st.friends.clear();
    st.friends_pid.reset();
    if (!st.db || !st.pid) return;
    st.friends = st.db->list_friends(*st.pid);
    st.friends_pid = st.pid;
}

// Saves the friend of fields 1 and 2 when both hold text; true when saved.
bool save_friend(AppState& st) {
    if (typed_nothing(st.friend_name_text) || typed_nothing(st.friend_ip_text) || !st.db || !st.pid) return false;
    if (!st.db->add_friend(*st.pid, screen_text::trim(st.friend_name_text), screen_text::trim(st.friend_ip_text))) {
        return false;  // the store logged why; the fields keep the text for another try
    }
    st.friend_name_text.clear();
    st.friend_ip_text.clear();
    st.friends_pid.reset();
    return true;
}

void join_lobby_key(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    if (is_key(e, SDLK_ESCAPE)) {
        escape_session_to_menu(app, e);
        return;
    }
    if (is_key(e, SDLK_TAB)) {
        // Tab goes round the fields: 0, 1, 2, then (2 + 1) % 3 = 0.
        st.active_friend_input = (st.active_friend_input + 1) % 3;
    } else if (is_key(e, SDLK_RETURN) || is_key(e, SDLK_KP_ENTER)) {
        // Enter connects from field 0 and saves the friend from the other two. A failed save
        // leaves the active field where it was.
        if (st.active_friend_input == 0) {
            if (!typed_nothing(st.join_ip_text)) connect_to_ip(app, screen_text::trim(st.join_ip_text));
        } else if (save_friend(st)) {
            st.active_friend_input = 0;
        }
    } else if (is_key(e, SDLK_BACKSPACE)) {
        std::string& t = field_text(st, st.active_friend_input);
        t = screen_text::drop_last(t);
    } else if (e.type == SDL_TEXTINPUT) {
        std::string& t = field_text(st, st.active_friend_input);
        // One text event can carry several characters, so the length is checked before each is
        // added; once the field is full the rest are dropped. Only the name keeps its case.
        for (const std::string& ch : screen_text::characters(e.text.text)) {
            if (!screen_text::is_printable(ch) || screen_text::length(t) >= FRIEND_FIELD_MAX) continue;
            t += st.active_friend_input == 1 ? ch : upper_cased(ch);
        }
    }
}

// In the page, a field click opens the page's prompt with the field's text.
void prompt_for(AppState& st, int field) {
    if (!browser_bridge().is_browser()) return;
    static const char* const messages[] = {"Enter Host Code/IP:", "Enter Friend Name:", "Enter Friend Code/IP:"};
    std::string& t = field_text(st, field);
    // No result from the prompt leaves the field as it was.
    if (std::optional<std::string> typed = page::_js_prompt(messages[field], t)) {
        std::string v = screen_text::trim(*typed);
        t = field == 1 ? v : upper_cased(v);
    }
}

bool join_lobby_click(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    const Point p{e.button.x, e.button.y};
    for (int f = 0; f < 3; ++f) {
        if (friends_field_rect(f).contains(p)) {
            st.active_friend_input = f;
            prompt_for(st, f);
            return true;
        }
    }
    if (friends_save_rect().contains(p)) {
        save_friend(st);
        return true;
    }
    if (friends_host_rect().contains(p)) {
        // An earlier host peer lets go of the port before the new one binds it.
        if (auto old = st.shared->server.exchange(nullptr)) old->stop();
        // The slot was emptied by the exchange above, so other threads load null until the new
        // host is stored, after its start call.
        auto host = std::make_shared<GameServer>(session_peer_options(st.net_port));
        host->start();  // a port that cannot be opened shows on the hosting screen
        st.shared->server.store(host);
        app.switch_scene(SCENE_HOST_LOBBY);
        return true;
    }
    // Only rows that exist and fit are tested: with two friends, at most rows 0 and 1 answer.
    const int shown = std::min(static_cast<int>(st.friends.size()), FRIENDS_SHOWN);
    for (int i = 0; i < shown; ++i) {
        // A copy, so the address stays valid even if the list changes during the connect call.
        const FriendEntry f = st.friends[static_cast<size_t>(i)];
        if (friends_join_rect(i).contains(p)) {
            connect_to_ip(app, f.address);
            return true;
        }
        if (friends_delete_rect(i).contains(p)) {
            if (st.db) st.db->delete_friend(f.id);
            st.friends_pid.reset();
            return true;
        }
    }
    return false;
}

FrameFlow join_lobby_update(GameApp& app) {
    AppState& st = app.state();
    // Differs after a profile change or a cleared mark. With no profile and no mark both are
    // empty, so nothing is read.
    if (st.friends_pid != st.pid) refresh_friends(st);
    return FrameFlow::go_on;
}

void join_lobby_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    FriendsView v;
    v.join_ip_text = st.join_ip_text;
    v.friend_name_text = st.friend_name_text;
    v.friend_ip_text = st.friend_ip_text;
    v.active_friend_input = st.active_friend_input;
    for (const FriendEntry& f : st.friends) v.friends.push_back({f.name, f.address});
    if (auto peer = st.shared->client.load()) {
        // The first value tells whether this very peer is the one of the current connection
        // attempt.
        v.peer = FriendsPeerLine{st.connecting_client == peer, peer->connected(), peer->status(), peer->via_relay()};
    }
    v.tick = st.tick;
    v.pname = st.profile_name;
    v.al = st.ap_level;
    v.mouse = st.mouse;
    draw_friends_screen(screen, v);
}

// A field always has the keyboard here.
bool join_lobby_typing(GameApp&) { return true; }

}  // namespace

SceneRow join_lobby_scene() {
    SceneRow row;
    row.id = SCENE_JOIN_LOBBY;
    row.nav_live = true;
    row.key = join_lobby_key;
    row.click = join_lobby_click;
    row.update = join_lobby_update;
    row.draw = join_lobby_draw;
    row.typing = join_lobby_typing;
    return row;
}
