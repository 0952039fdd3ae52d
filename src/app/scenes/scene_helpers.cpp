/*
 * Combines keyboard, gamepad, mouse and touch state into the answers scenes ask for, and holds the
 * shared Escape handlers. Key presses are read from the event, held actions from the device state
 * at the time of the call.
 */
#include "app/scenes/scene_helpers.h"

#include "app/game_app.h"
#include "app/scenes.h"
#include "render/pad_layout.h"

bool action_pressed(const AppState& st, const SDL_Event& e, GameAction a) {
    return st.key_bindings.pressed(e, a) || pad_pressed(e, a);
}

bool pad_action_held(const GameApp& app, GameAction a) {
    const auto button = pad_button(a);
    // An action without a pad button, or no gamepad at all, counts as not held.
    if (!button) return false;
    const std::optional<GamepadState> pad = app.gamepads().first_state();
    return pad && pad->held(*button);
}

bool action_held(GameApp& app, GameAction a) {
    return app.state().key_bindings.held(app.host().keyboard_state(), a) || pad_action_held(app, a);
}

void escape_to_menu(GameApp& app, const SDL_Event& e) {
    if (is_key(e, SDLK_ESCAPE)) app.switch_scene(SCENE_MENU);
}

void escape_session_to_menu(GameApp& app, const SDL_Event& e) {
    if (!is_key(e, SDLK_ESCAPE)) return;
    app.cleanup_network();
    app.switch_scene(SCENE_MENU);
}

MouseInput frame_mouse(GameApp& app, bool steer) {
    const AppState& st = app.state();
    MouseInput mouse;
    mouse.pos = st.mouse;
    mouse.left_held = app.host().left_button_held();
    // Reading takes the motion away, so a draw call passes false and leaves it for the update that
    // steers.
    if (steer) mouse.rel_x = app.host().take_relative_x();
    mouse.fingers = st.active_touches;
    mouse.touch_controls = st.display.mobile_controls_enabled;
    return mouse;
}
