#include "app/scenes/scene_rows.h"

#include "app/game_app.h"
#include "app/matchmaking.h"
#include "app/nav_actions.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "combat/tuning.h"
#include "net/game_server.h"
#include "net/join_code.h"
#include "platform/program_values.h"
#include "platform/settings.h"
#include "storage/profile_db.h"
#include "platform/system_shell.h"

namespace {

// Escape in the menu ends the game after this frame.
void menu_key(GameApp& app, const SDL_Event& e) {
    if (is_key(e, SDLK_ESCAPE)) app.state().running = false;
}

// READY starts the selected mode.
void start_selected_mode(GameApp& app) {
    AppState& st = app.state();
    switch (st.selected_mode) {
        case 0:  // SOLO SHOWDOWN
        case 1:  // AGAINST WORLD
            st.match.is_against_world = st.selected_mode == 1;
            st.shared->pvp_mode = false;
            open_new_studio(st);
            app.switch_scene(SCENE_DRAW);
            break;
        case 2:  // PRIVATE DUEL 1v1
        case 4:  // CO-OP SURVIVAL
            st.shared->pvp_mode = st.selected_mode == 2;
            st.join_ip_text.clear();
            app.switch_scene(SCENE_JOIN_LOBBY);
            break;
        default:  // ONLINE MATCHMAKING
            start_matchmaking(app);
            break;
    }
}

bool search_running(const AppState& st) {
    const MatchmakingState now = st.shared->matchmaking_state.load();
    return now == MatchmakingState::searching || now == MatchmakingState::hosting;
}

bool menu_click(GameApp& app, const SDL_Event&) {
    AppState& st = app.state();
    const Point pos = st.mouse;
    // The update banner opens the web site.
    if (st.update_available && pos.y >= SCREEN_H - 40) {
        system_shell::open_in_browser(settings::website_url());
        return true;
    }
    if (menu_mode_card_rect().contains(pos)) {
        st.selected_mode = (st.selected_mode + 1) % static_cast<int>(GAME_MODES.size());
        app.play(Sfx::click);
    }
    if (menu_ready_rect().contains(pos)) {
        app.play(Sfx::click);
        // While a search runs the button reads CANCEL and cancels it, whichever
        // mode the card shows by now.
        if (search_running(st)) {
            cancel_matchmaking_by_ready(app);
        } else {
            start_selected_mode(app);
        }
    }
    return false;
}

void menu_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    MenuView view;
    view.selected_mode = st.selected_mode;
    view.char_image = st.pictures.character.get();
    view.pet_image = st.pictures.pet.get();
    switch (st.shared->matchmaking_state.load()) {
        case MatchmakingState::searching: view.matchmaking_state = "searching"; break;
        case MatchmakingState::hosting: view.matchmaking_state = "hosting"; break;
        default: view.matchmaking_state = "idle"; break;
    }
    if (auto host = st.shared->server.load()) {
        // A host reached through the relay only (the page) shows its room.
        if (!host->relay_only()) {
            view.host_code = ip_to_code(host->display_ip());
        } else if (!host->relay_code().empty()) {
            view.host_code = host->relay_code();
        }
    }
    view.matchmaking_unreachable = st.shared->matchmaking_unreachable.load();
    view.update_available = st.update_available;
    view.storage_refused = st.db && st.db->page_copy_refused();
    view.latest_version = st.latest_version;
    view.mouse = st.mouse;
    st.menu_hits = draw_menu(screen, st.tick, st.ap_level, st.profile_name, view);
}

// A match found by the search opens the drawing phase.
FrameFlow menu_update(GameApp& app) {
    check_matchmaking_success(app);
    return FrameFlow::go_on;
}

}  // namespace

SceneRow menu_scene() {
    SceneRow row;
    row.id = SCENE_MENU;
    row.nav_live = true;
    row.key = menu_key;
    row.click = menu_click;
    row.update = menu_update;
    row.draw = menu_draw;
    return row;
}
