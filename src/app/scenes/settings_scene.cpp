#include "app/scenes/scene_rows.h"

#include "app/game_app.h"
#include "app/saved_settings.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "combat/tuning.h"
#include "platform/program_values.h"
#include "screens/settings_screen.h"

namespace {

void say(AppState& st, std::string line, bool refused) {
    st.key_message = std::move(line);
    st.key_message_refused = refused;
}

// A choice that could not be stored lasts this run only; the player is told.
void say_if_unsaved(AppState& st, bool stored) {
    if (!stored) say(st, "Could not save this choice: it lasts until the game ends", true);
}

// A click on a key box starts the wait for a key (the fixed Escape box says why it is fixed).
void click_key_box(AppState& st, int index) {
    const GameAction a = ALL_GAME_ACTIONS[static_cast<size_t>(index / KEYS_PER_ACTION)];
    if (KeyBindings::slot_fixed(a, index % KEYS_PER_ACTION)) {
        say(st, "Escape always pauses and goes back; use the second box to add a key", true);
        return;
    }
    st.key_waiting = index;
    say(st, "", false);
}

// While a key box waits, the next key press is the answer: Escape cancels,
// any other key is bound or refused with the reason. Typed text is swallowed.
bool settings_capture(GameApp& app, const SDL_Event& e) {
    AppState& st = app.state();
    if (!st.key_waiting) return false;
    if (e.type == SDL_TEXTINPUT) return true;
    if (e.type != SDL_KEYDOWN) return false;
    const int index = *st.key_waiting;
    st.key_waiting.reset();
    const GameAction a = ALL_GAME_ACTIONS[static_cast<size_t>(index / KEYS_PER_ACTION)];
    if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE || e.key.keysym.sym == SDLK_ESCAPE) {
        say(st, "No change: " + std::string(action_label(a)) + " keeps " + st.key_bindings.keys_text(a), false);
        return true;
    }
    const BindResult r = st.key_bindings.bind(a, index % KEYS_PER_ACTION, e.key.keysym.scancode);
    say(st, r.message, r.outcome == BindOutcome::refused);
    if (r.outcome == BindOutcome::bound && st.db && !store_key_bindings(*st.db, st.key_bindings)) {
        say(st, r.message + " (not saved: it lasts until the game ends)", true);
    }
    return true;
}

bool settings_click(GameApp& app, const SDL_Event&) {
    AppState& st = app.state();
    // A click anywhere ends a wait for a key (on a box it starts the next one).
    st.key_waiting.reset();
    const std::optional<SettingsHit> hit = settings_hit(st.settings_rects, st.mouse);
    if (!hit) return false;
    app.play(Sfx::click);
    switch (hit->kind) {
        case SettingsHit::SWATCH:
            if (st.pid && st.db && hit->index >= 0 && hit->index < static_cast<int>(PROFILE_COLORS.size()))
                st.db->update_profile(*st.pid, std::nullopt, profile_color_text(PROFILE_COLORS[hit->index].rgb));
            break;
        case SettingsHit::MOBILE_CONTROLS:
            st.display.mobile_controls_enabled = !st.display.mobile_controls_enabled;
            if (st.db) say_if_unsaved(st, store_mobile_controls(*st.db, st.display.mobile_controls_enabled));
            break;
        case SettingsHit::FULLSCREEN: app.toggle_fullscreen(); break;
        case SettingsHit::QUALITY:
            st.display.graphics_quality = hit->index;
            if (st.db) say_if_unsaved(st, store_graphics_quality(*st.db, hit->index));
            break;
        case SettingsHit::KEY_BOX:
            if (hit->index >= 0 && hit->index < GAME_ACTION_COUNT * KEYS_PER_ACTION) click_key_box(st, hit->index);
            break;
        case SettingsHit::RESET_KEYS:
            st.key_bindings = KeyBindings{};
            say(st, "Every key is back to its default", false);
            if (st.db) say_if_unsaved(st, store_key_bindings(*st.db, st.key_bindings));
            break;
    }
    return false;
}

// Leaving the screen (a tab, Escape) ends a wait for a key.
FrameFlow settings_update(GameApp& app) {
    AppState& st = app.state();
    if (st.pending_scene) st.key_waiting.reset();
    return FrameFlow::go_on;
}

void settings_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    if (!st.pid || !st.db) {
        st.settings_rects = {};
        return;
    }
    ControlsView controls;
    controls.keys = st.key_bindings;
    controls.waiting = st.key_waiting;
    controls.message = st.key_message;
    controls.message_refused = st.key_message_refused;
    controls.pad_name = app.gamepads().first_name();
    st.settings_rects =
        draw_settings(screen, *st.db, *st.pid, st.tick, st.profile_name, st.ap_level, st.mouse, st.display, controls);
}

// Letters are keys being bound while a box waits (M is then not the sound key).
bool settings_typing(GameApp& app) { return app.state().key_waiting.has_value(); }

}  // namespace

SceneRow settings_scene() {
    SceneRow row;
    row.id = SCENE_SETTINGS;
    row.nav_live = true;
    row.capture = settings_capture;
    row.key = escape_to_menu;
    row.click = settings_click;
    row.update = settings_update;
    row.draw = settings_draw;
    row.typing = settings_typing;
    return row;
}
