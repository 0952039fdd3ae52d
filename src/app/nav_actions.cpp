#include "app/nav_actions.h"

#include "app/game_app.h"
#include "app/locker_rule.h"
#include "app/profile_session.h"
#include "app/scenes.h"
#include "platform/program_values.h"
#include "render/top_nav.h"

// With no profile or database there is nothing to check, so the tabs stay open.
bool loaded_locker_complete(AppState& st) {
    if (!st.pid || !st.db) return true;
    return locker_complete(*st.db, *st.pid);
}

void remind_locker(AppState& st) {
    if (!st.canvas) return;
    st.canvas->show_reminder(LOCKER_REMINDER, LOCKER_REMINDER_FRAMES);
}

void open_new_studio(AppState& st) {
    StudioLink link;
    link.ai_preset_tries = &st.ai_preset_tries;
    link.tries_profile = &st.pid;
    link.ai.answers = action_queue_of(st.shared);
    link.ai.loading = std::shared_ptr<std::atomic<int>>(st.shared, &st.shared->ai_preset_loading);
    // AI pictures that arrive after their studio closed go to the store; the
    // showcase and the next match must show them too.
    link.locker_stored = bound_to(st, [](AppState& s, int pid) {
        if (s.pid == pid) refresh_play_images(s);
    });
    link.stored_behind_studio = bound_to(st, [](AppState& s, int pid) {
        if (s.canvas && s.canvas->profile() == pid) s.canvas->take_stored_pictures();
    });
    st.canvas = std::make_unique<DrawingCanvas>(st.ap_level, st.db.get(), st.pid, std::move(link));
    st.solo_ready_to_start = false;
}

bool adopt_studio_locker(AppState& st) {
    if (!st.canvas) open_new_studio(st);
    const bool stored = st.canvas->save_all() || !st.pid || !st.db;
    const LockerModel& locker = st.canvas->model();
    st.pictures.character = locker.get_char();
    st.pictures.projectile = locker.get_proj();
    st.pictures.super = locker.get_super();
    st.pictures.hyper = locker.get_hyper();
    st.pictures.accessory = locker.get_accessory();
    st.pictures.pet = locker.get_pet();
    st.active_scripts = locker.scripts();
    return stored;
}

bool leave_studio_saved(AppState& st) {
    if (!st.canvas) return true;
    // A second try while the warning shows leaves anyway: a store that keeps
    // refusing must not lock the player in.
    const bool warned = st.canvas->reminder().text() == LOCKER_SAVE_FAILED && st.canvas->reminder().frames_left() > 0;
    if (adopt_studio_locker(st) || warned) return true;
    st.canvas->show_reminder(LOCKER_SAVE_FAILED, LOCKER_REMINDER_FRAMES);
    return false;
}

void save_studio_on_quit(AppState& st) {
    if (st.canvas && (st.scene == SCENE_DRAW || st.scene == SCENE_MULTI_DRAW)) st.canvas->save_all();
}

bool nav_bar_click(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    const std::optional<int> tab = handle_top_nav_click(Point{e.button.x, e.button.y});
    if (!tab) return false;

    // During a session's drawing phase only TRADE answers: it opens the trade
    // centre and the session goes on (Escape there comes back). The other
    // tabs do nothing there, and TRADE does nothing in the trade centre itself.
    const bool in_session = st.shared->server.load() || st.shared->client.load();
    if (st.scene == SCENE_MULTI_DRAW || (in_session && st.scene == SCENE_TRADE && *tab == TAB_TRADE)) {
        if (*tab == TAB_TRADE && st.scene == SCENE_MULTI_DRAW && in_session && !st.pending_scene) {
            if (st.canvas && !st.canvas->captures_input()) {
                app.play(Sfx::click);
                st.canvas->save_all();
                app.switch_scene(SCENE_TRADE);
            }
        }
        return true;
    }
    app.play(Sfx::click);

    // 1. Leaving the studio keeps the drawing, stored before the locker rule
    //    reads it (strokes just drawn can complete the locker).
    if (st.scene == SCENE_DRAW && !leave_studio_saved(st)) return true;
    // 2. An incomplete locker keeps the player in the studio.
    if (*tab != TAB_LOCKER && *tab != TAB_PROFILES && !loaded_locker_complete(st)) {
        remind_locker(st);
        return true;
    }
    // 3-4. Any two-player session and any matchmaking end.
    app.cleanup_network();
    app.cancel_matchmaking();

    switch (*tab) {
        case TAB_PLAY: app.switch_scene(SCENE_MENU); break;
        case TAB_LOCKER:
            open_new_studio(st);
            app.switch_scene(SCENE_DRAW);
            break;
        case TAB_ARTPASS: app.switch_scene(SCENE_ARTPASS); break;
        case TAB_LEADER: app.switch_scene(SCENE_LEADERBOARD); break;
        case TAB_SETTINGS: app.switch_scene(SCENE_SETTINGS); break;
        case TAB_FRIENDS:
            st.join_ip_text.clear();
            app.switch_scene(SCENE_JOIN_LOBBY);
            break;
        case TAB_PROFILES:
            if (st.profile_screen) st.profile_screen->refresh();
            app.switch_scene(SCENE_PROFILES);
            break;
        case TAB_TRADE: app.switch_scene(SCENE_TRADE); break;
        case TAB_SHOP: app.switch_scene(SCENE_MARKETPLACE); break;
        default: break;
    }
    return true;
}
