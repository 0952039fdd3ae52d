#include "app/scenes/scene_rows.h"

#include "app/game_app.h"
#include "app/page_measure.h"
#include "app/profile_session.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "app/solo_session.h"
#include "devconsole/admin_commands.h"
#include "match/fighter_input.h"
#include "match/match_escape.h"
#include "match/match_hud.h"
#include "match/match_overlays.h"
#include "match/match_view.h"

namespace {

// While paused only the pause menu's buttons work; every event ends here.
bool game_capture(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    MatchState& m = st.match;
    if (!m.is_paused) return false;
    // Escape is swallowed here too, so it opens the pause menu in game_key but does not close it.
    if (!is_left_press(e)) return true;
    if (st.pause_resume.is_clicked(st.mouse)) {
        m.is_paused = false;
    } else if (st.pause_restart.is_clicked(st.mouse)) {
        m.is_paused = false;
        begin_solo_match(st, m.is_against_world);  // the abandoned match pays nothing
    } else if (st.pause_quit.is_clicked(st.mouse)) {
        m.is_paused = false;
        // The fighter has not died, so the kills so far are booked here; restarting skips this.
        award_xp(st, m.match_kills);
        app.switch_scene(SCENE_MENU);
    }
    return true;
}

// Keys (the player's) and the playing gamepad's buttons.
void game_key(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    MatchState& m = st.match;
    if (e.type != SDL_KEYDOWN && e.type != SDL_CONTROLLERBUTTONDOWN) return;
    // Escape is the back key; the pause keys only pause.
    const bool escape = is_key(e, SDLK_ESCAPE);
    if (escape || action_pressed(st, e, GameAction::pause)) {
        if (match_escape(m) == MatchEscape::pause) {
            m.is_paused = true;
        } else if (escape) {
            app.switch_scene(SCENE_MENU);  // the award was given when the fighter died
        }
        return;
    }
    if (m.game_over) {
        if (is_key(e, SDLK_r)) begin_solo_match(st, m.is_against_world);
        return;
    }
    if (action_pressed(st, e, GameAction::super)) solo_fire_super(m);
    if (action_pressed(st, e, GameAction::hyper)) solo_fire_hyper(m);
    if (action_pressed(st, e, GameAction::music_box)) solo_throw_music_box(m);
}

// The game-over buttons.
bool game_click(GameApp& app, const SDL_Event&) {
    AppState& st = app.state();
    MatchState& m = st.match;
    if (!m.game_over) return false;
    if (game_over_retry_rect().contains(st.mouse)) {
        // Returning true matters after a retry: game_event fires on any left press while game_over
        // is false.
        begin_solo_match(st, m.is_against_world);
        return true;
    }
    if (game_over_menu_rect().contains(st.mouse)) {
        app.cleanup_network();
        app.switch_scene(SCENE_MENU);
        return true;
    }
    return false;
}

// A click during play fires at once (holding the button keeps firing in the step).
void game_event(GameApp& app, const SDL_Event& e) {
    MatchState& m = app.state().match;
    if (is_left_press(e) && !m.game_over) solo_click_fire(m);
}

FrameFlow game_update(GameApp& app) {
    AppState& st = app.state();
    MatchState& m = st.match;
    // Leaving for another scene: the match was booked when that was asked for,
    // so it stands still through the fade.
    if (m.game_over || !m.player || m.is_paused || st.pending_scene) return FrameFlow::go_on;
    keep_heavy_field(st);
    const FighterInput in = read_fighter_input(app.host().keyboard_state(), st.key_bindings, app.pad_input(),
                                                *m.player, frame_mouse(app, true), st.display.is_3d_mode);
    pay_solo_step(st, solo_step(m, in, st.tick, st.enemies_frozen));
    return FrameFlow::go_on;
}

void game_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    const SurvivalCard* survival = st.match.survival ? &*st.match.survival : nullptr;
    draw_match_view(screen, st.match, st.tick, frame_mouse(app, false), st.display, false, {}, survival);
    if (st.match.is_paused) {
        Button* buttons[] = {&st.pause_resume, &st.pause_restart, &st.pause_quit};
        draw_pause_menu(screen, st.mouse, buttons, 3);
    }
}

}  // namespace

SceneRow game_scene() {
    SceneRow row;
    row.id = SCENE_GAME;
    row.capture = game_capture;
    row.key = game_key;
    row.click = game_click;
    row.event = game_event;
    row.update = game_update;
    row.draw = game_draw;
    row.paints_whole_screen = true;
    return row;
}
