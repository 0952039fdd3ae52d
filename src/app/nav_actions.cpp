#include "app/nav_actions.h"

#include "app/game_app.h"
#include "app/locker_rule.h"
#include "app/scenes.h"
#include "platform/program_values.h"
#include "render/top_nav.h"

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
    link.ai.answers = action_queue_of(st.shared);
    link.ai.loading = std::shared_ptr<std::atomic<int>>(st.shared, &st.shared->ai_preset_loading);
    st.canvas = std::make_unique<DrawingCanvas>(st.ap_level, st.db.get(), st.pid, std::move(link));
}

void adopt_studio_locker(AppState& st) {
    if (!st.canvas) open_new_studio(st);
    st.canvas->save_all();
    const LockerModel& locker = st.canvas->model();
    st.pictures.character = locker.get_char();
    st.pictures.projectile = locker.get_proj();
    st.pictures.super = locker.get_super();
    st.pictures.hyper = locker.get_hyper();
    st.pictures.accessory = locker.get_accessory();
    st.pictures.pet = locker.get_pet();
    st.active_scripts = locker.scripts();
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

    // 1. An incomplete locker keeps the player in the studio.
    if (*tab != TAB_LOCKER && *tab != TAB_PROFILES && !loaded_locker_complete(st)) {
        remind_locker(st);
        return true;
    }
    // 2. Leaving the studio keeps the drawing.
    if (st.scene == SCENE_DRAW && st.canvas) st.canvas->save_all();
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
