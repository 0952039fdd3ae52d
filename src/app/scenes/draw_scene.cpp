#include "app/scenes/scene_rows.h"

#include "app/game_app.h"
#include "app/nav_actions.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "app/solo_session.h"
#include "match/match_overlays.h"
#include "platform/program_values.h"
#include "render/pad_layout.h"

namespace {

DrawingCanvas& studio(AppState& st) {
    if (!st.canvas) open_new_studio(st);
    return *st.canvas;
}

// The locker goes to the match: saved, its pictures become the fighter's art
// and its scripts the fighter's; the ready overlay then waits for the player.
void get_ready(AppState& st) {
    adopt_studio_locker(st);
    st.solo_ready_to_start = true;
}

void start_match(GameApp& app) {
    AppState& st = app.state();
    begin_solo_match(st, st.match.is_against_world);
    app.switch_scene(SCENE_GAME);
    st.solo_ready_to_start = false;
}

void draw_key(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    if (is_key(e, SDLK_ESCAPE)) {
        // The strokes are kept first, so the rule sees what was just drawn.
        if (!leave_studio_saved(st)) return;
        if (loaded_locker_complete(st)) {
            app.switch_scene(SCENE_MENU);
        } else {
            remind_locker(st);
        }
        return;
    }
    // Space, or Start on the gamepad (A clicks, which starts it too).
    const bool start = is_key(e, SDLK_SPACE) || pad_button_pressed(e, PAD_START);
    if (start && st.solo_ready_to_start && !st.pending_scene) start_match(app);
}

// The studio takes every event until FIGHT!; then a click starts the match.
void draw_event(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    if (st.solo_ready_to_start) {
        if (is_left_press(e) && !st.pending_scene) start_match(app);
        return;
    }
    const StudioResult result = studio(st).handle_event(e);
    switch (result.action) {
        case StudioAction::fight:
            app.play(Sfx::click);
            get_ready(st);
            break;
        case StudioAction::update_equipped: st.equipped_items = result.equipped_items; break;
        default: break;
    }
}

void draw_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    StudioView view;
    view.owned_items = st.owned_items;
    view.equipped_items = st.equipped_items;
    view.throw_keys = st.key_bindings.keys_text(GameAction::music_box);
    studio(st).draw(screen, st.tick, st.profile_name, st.ap_level, st.mouse, view);
    if (st.solo_ready_to_start) {
        ReadyCard card;
        card.keys = st.key_bindings;
        card.pad_connected = app.gamepads().connected();
        card.first_match = st.total_games == 0;
        draw_ready_overlay(screen, st.tick, card);
    }
}

// A preset name being typed: letters are not the sound key.
bool draw_typing(GameApp& app) {
    const AppState& st = app.state();
    return st.canvas && st.canvas->typing();
}

}  // namespace

SceneRow draw_scene() {
    SceneRow row;
    row.id = SCENE_DRAW;
    row.nav_live = true;
    row.key = draw_key;
    row.event = draw_event;
    row.draw = draw_draw;
    row.typing = draw_typing;
    return row;
}
