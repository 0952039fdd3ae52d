#include "app/game_app.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <tuple>

#include "app/connect_to_ip.h"
#include "app/nav_actions.h"
#include "app/page_matchmaking.h"
#include "app/profile_session.h"
#include "app/saved_settings.h"
#include "app/scene_table.h"
#include "app/sound_setting.h"
#include "app/scenes/scene_helpers.h"
#include "devconsole/admin_commands.h"
#include "combat/tuning.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "online/lobby_client.h"
#include "platform/background.h"
#include "platform/settings.h"
#include "platform/surface.h"
#include "render/pad_layout.h"
#include "studio/builtin_presets.h"

namespace {

std::atomic<bool> quit_signal{false};

extern "C" void on_quit_signal(int) { quit_signal.store(true); }

bool is_match_scene(std::string_view s) { return s == SCENE_GAME || s == SCENE_MULTI_GAME; }

// Events we make ourselves from finger input carry this as their mouse id.
constexpr Uint32 TOUCH_MARK = SDL_TOUCH_MOUSEID;
// ... and those we make from the gamepad, this.
constexpr Uint32 PAD_MARK = SDL_TOUCH_MOUSEID - 1;

// Pointer speeds in pixels a frame: the stick at full tilt, the D-pad.
constexpr double PAD_POINTER_FAST = 14.0;
constexpr double PAD_POINTER_DPAD = 6.0;

SDL_Event escape_key_event() {
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.state = SDL_PRESSED;
    k.key.keysym.sym = SDLK_ESCAPE;
    k.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    return k;
}

bool is_controller_input(const SDL_Event& e) {
    return e.type == SDL_CONTROLLERAXISMOTION || e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP;
}

// The raw joystick events of a pad; the game reads pads through the controller events.
bool is_joystick_event(const SDL_Event& e) { return e.type >= SDL_JOYAXISMOTION && e.type < SDL_CONTROLLERAXISMOTION; }

}  // namespace

void request_quit_from_signal() { quit_signal.store(true); }

void install_quit_signal_handlers() {
    std::signal(SIGINT, on_quit_signal);
    std::signal(SIGTERM, on_quit_signal);
}

GameApp::GameApp(FrameHost& host) : host_(host) {}

void GameApp::start() {
    cleanup_network();  // peers left from an earlier run stop here
    // The display settings belong to the window, which outlives a restart.
    const DisplaySettings display = st_.display;
    st_ = AppState{};
    st_.display = display;
    st_.net_port = settings::session_port(NET_PORT);
    st_.db = std::make_unique<ProfileDB>(populate_builtin_presets);
    // The player's choices of the last run; full screen reaches the window at
    // once (before it is first shown, when it starts hidden).
    restore_display_settings(*st_.db, st_.display);
    if (st_.display.is_fullscreen != display.is_fullscreen) host_.set_fullscreen(st_.display.is_fullscreen);
    st_.key_bindings = stored_key_bindings(*st_.db);
    if (!audio_) {
        audio_ = std::make_unique<AudioDevice>();
        sounds_ = std::make_unique<SoundBank>(AudioDevice::RATE);
    }
    if (const std::optional<bool> on = stored_sound_on(*st_.db)) audio_->set_muted(!*on);
    st_.profile_screen = std::make_unique<ProfileScreen>(*st_.db);

    const int px = SCREEN_W / 2 - 90;
    const int cy = SCREEN_H / 2;
    const Color quit_border{230, 180, 180};
    st_.pause_resume = Button(px, cy - 40, 180, 36, "Resume", COL_WHITE, COL_LIGHT_GRAY, COL_NEAR_BLACK, COL_MID_GRAY, 15);
    st_.pause_restart = Button(px, cy + 8, 180, 36, "Restart", COL_WHITE, COL_LIGHT_GRAY, COL_NEAR_BLACK, COL_MID_GRAY, 15);
    st_.pause_quit = Button(px, cy + 56, 180, 36, "Quit to Menu", COL_WHITE, COL_LIGHT_GRAY, COL_RED, quit_border, 15);
    st_.net_pause_resume = Button(px, cy - 20, 180, 36, "Resume", COL_WHITE, COL_LIGHT_GRAY, COL_NEAR_BLACK, COL_MID_GRAY, 15);
    st_.net_pause_quit = Button(px, cy + 30, 180, 36, "Quit Session", COL_WHITE, COL_LIGHT_GRAY, COL_RED, quit_border, 15);
}

void GameApp::switch_scene(std::string_view ns) {
    st_.pending_scene = std::string(ns);
    st_.fade.start_out();
    // One fetch per request, so the list is fresh by the time the scene shows.
    if (ns == SCENE_LEADERBOARD) {
        start_background_task("fetch_leaderboard_async",
                              [shared = st_.shared] { fetch_leaderboard_async(shared->leaderboard); });
    }
}

void GameApp::cleanup_network() {
    if (auto s = st_.shared->server.exchange(nullptr)) s->stop();
    if (auto c = st_.shared->client.exchange(nullptr)) c->stop();
    st_.match.remote_player.reset();
    st_.join_ip_text.clear();
    st_.host_ready_to_start = false;
    st_.client_submitted_draw = false;
}

void GameApp::cancel_matchmaking() {
    SharedState& sh = *st_.shared;
    const MatchmakingState now = sh.matchmaking_state.load();
    if (now == MatchmakingState::searching || now == MatchmakingState::hosting) {
        sh.matchmaking_cancel = true;
        sh.matchmaking_state = MatchmakingState::idle;
    }
}

bool GameApp::run_frame() {
    // 1. Work handed over by background tasks; the peers that have no
    //    threads of their own (the page) take what arrived.
    st_.shared->actions.drain();
    if (auto host = st_.shared->server.load()) host->poll();
    if (auto guest = st_.shared->client.load()) guest->poll();
    finish_polled_connect(*this);
    step_polled_matchmaking(*this);

    // 2. Frame counter and the one pointer reading of this frame (a tap, or
    //    where the gamepad put the pointer, counts until the real mouse moves).
    ++st_.tick;
    steer_pad_pointer();
    if (touch_pointer_) {
        st_.mouse = *touch_pointer_;
    } else if (pad_pointer_) {
        st_.mouse = Point{static_cast<int>(pad_pointer_->x), static_cast<int>(pad_pointer_->y)};
    } else {
        st_.mouse = host_.mouse_position();
    }

    // 3. Developer console commands, once a profile is loaded (until then they wait).
    if (st_.pid) {
        devconsole::AdminTargets targets;
        targets.player = st_.match.player ? &*st_.match.player : nullptr;
        targets.db = st_.db.get();
        targets.pid = st_.pid;
        targets.game_serial = st_.game_serial;
        targets.ai_preset_tries = &st_.ai_preset_tries;
        targets.enemies_frozen = &st_.enemies_frozen;
        targets.answers = action_queue_of(st_.shared);
        targets.virtual_pads = &st_.virtual_pads;
        std::tie(st_.ap_level, st_.ap_xp) = devconsole::_process_admin_commands({st_.ap_level, st_.ap_xp}, targets);
    }

    // 4. Mouse capture for the 3-D match view.
    mouse_captured_ = is_match_scene(st_.scene) && !st_.match.game_over && !st_.match.is_paused &&
                      st_.display.is_3d_mode;
    host_.set_mouse_capture(mouse_captured_);

    // 5. Fade; the pending scene becomes current when the fade-out completes.
    if (st_.fade.active()) {
        bool done = st_.fade.update();
        if (done && st_.pending_scene) {
            st_.scene = *st_.pending_scene;
            st_.pending_scene.reset();
            st_.fade.start_in();
        }
    }

    // 6. Events: touch-made mouse events from the last frame first, then new ones.
    std::vector<SDL_Event> events;
    events.swap(events_);
    host_.poll_events(events);
    if (quit_signal.exchange(false)) {
        SDL_Event q{};
        q.type = SDL_QUIT;
        events.push_back(q);
    }
    for (const SDL_Event& e : events) handle_event(e);

    // 7. Per-frame update of the current scene; it may end the frame here.
    const SceneRow& row = scene_row(st_.scene);
    const FrameFlow flow = row.update ? row.update(*this) : FrameFlow::go_on;
    for (Sfx cue : st_.match.cues) play(cue);
    st_.match.cues.clear();
    if (flow == FrameFlow::end_frame) return st_.running;

    // 8. Draw.
    SDL_Surface* screen = host_.screen();
    const SceneRow& shown = scene_row(st_.scene);
    if (!shown.paints_whole_screen) fill(screen, COL_BG);
    if (shown.draw) shown.draw(*this, screen);
    st_.fade.draw(screen);

    // 9. Show, keep the pace, give the host a turn.
    host_.present();
    host_.wait_next_frame(FPS);
    host_.yield_to_host();
    return st_.running;
}

void GameApp::run() {
    while (st_.running) run_frame();
    shutdown();
}

void GameApp::shutdown() {
    cleanup_network();
    if (st_.db) st_.db->close();
}

bool GameApp::match_running() const {
    return is_match_scene(st_.scene) && st_.match.player && !st_.match.game_over && !st_.match.is_paused;
}

std::optional<PadInput> GameApp::pad_input() const {
    const std::optional<GamepadState> s = gamepads_.first_state();
    if (!s) return std::nullopt;
    return PadInput{*s, pad_aims_};
}

void GameApp::steer_pad_pointer() {
    if (match_running()) return;
    const std::optional<GamepadState> s = gamepads_.first_state();
    if (!s) return;
    double vx = 0.0, vy = 0.0;
    const double tilt = std::hypot(s->left_x, s->left_y);
    if (tilt > PAD_DEAD_ZONE) {
        // Slow near the dead zone for aiming at small buttons, fast at full tilt.
        const double t = std::min(1.0, (tilt - PAD_DEAD_ZONE) / (1.0 - PAD_DEAD_ZONE));
        const double speed = 1.0 + (PAD_POINTER_FAST - 1.0) * t * t;
        vx = s->left_x / tilt * speed;
        vy = s->left_y / tilt * speed;
    }
    if (s->held(SDL_CONTROLLER_BUTTON_DPAD_LEFT)) vx -= PAD_POINTER_DPAD;
    if (s->held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) vx += PAD_POINTER_DPAD;
    if (s->held(SDL_CONTROLLER_BUTTON_DPAD_UP)) vy -= PAD_POINTER_DPAD;
    if (s->held(SDL_CONTROLLER_BUTTON_DPAD_DOWN)) vy += PAD_POINTER_DPAD;
    if (vx == 0.0 && vy == 0.0) return;
    Vec2 p = pad_pointer_ ? *pad_pointer_ : Vec2{static_cast<double>(st_.mouse.x), static_cast<double>(st_.mouse.y)};
    p.x = std::clamp(p.x + vx, 0.0, static_cast<double>(SCREEN_W - 1));
    p.y = std::clamp(p.y + vy, 0.0, static_cast<double>(SCREEN_H - 1));
    pad_pointer_ = p;
    const Point at{static_cast<int>(p.x), static_cast<int>(p.y)};
    // The system's pointer follows, so the player sees where it is.
    warps_[next_warp_] = at;
    next_warp_ = (next_warp_ + 1) % warps_.size();
    host_.warp_mouse(at);
    // Screens see the pointer move as they see the mouse move (a held A drags).
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.which = PAD_MARK;
    m.motion.state = pad_click_held_ ? SDL_BUTTON_LMASK : 0;
    m.motion.x = at.x;
    m.motion.y = at.y;
    events_.push_back(m);
}

bool GameApp::is_warp_echo(Point p) const {
    return std::any_of(warps_.begin(), warps_.end(), [p](const std::optional<Point>& w) {
        return w && std::abs(w->x - p.x) <= 2 && std::abs(w->y - p.y) <= 2;
    });
}

bool GameApp::handle_pad_event(const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERAXISMOTION) {
        const bool aim_axis = e.caxis.axis == SDL_CONTROLLER_AXIS_RIGHTX || e.caxis.axis == SDL_CONTROLLER_AXIS_RIGHTY ||
                              e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        if (aim_axis && std::abs(e.caxis.value) > PAD_DEAD_ZONE * 32767) pad_aims_ = true;
        return true;  // sticks are read as state, not as events
    }
    const SDL_GameControllerButton b = static_cast<SDL_GameControllerButton>(e.cbutton.button);
    if (b == PAD_BACK) {
        if (e.type == SDL_CONTROLLERBUTTONDOWN) handle_event(escape_key_event());
        return true;
    }
    if (b == PAD_CLICK && (!match_running() || pad_click_held_)) {
        // A click at the pointer, for the next frame's event pass (as taps are).
        const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        if (down == pad_click_held_) return true;
        pad_click_held_ = down;
        if (!pad_pointer_) pad_pointer_ = Vec2{static_cast<double>(st_.mouse.x), static_cast<double>(st_.mouse.y)};
        SDL_Event m{};
        m.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        m.button.which = PAD_MARK;
        m.button.button = SDL_BUTTON_LEFT;
        m.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        m.button.clicks = 1;
        m.button.x = st_.mouse.x;
        m.button.y = st_.mouse.y;
        events_.push_back(m);
        return true;
    }
    return false;
}

void GameApp::play(Sfx effect) {
    if (audio_ && sounds_) audio_->play(sounds_->get(effect));
}

void GameApp::toggle_sound() {
    if (!audio_) return;
    audio_->set_muted(!audio_->muted());
    if (st_.db) store_sound_on(*st_.db, !audio_->muted());
}

void GameApp::toggle_fullscreen() {
    if (IS_MOBILE) return;
    st_.display.is_fullscreen = !st_.display.is_fullscreen;
    host_.set_fullscreen(st_.display.is_fullscreen);
    if (st_.db && !store_fullscreen(*st_.db, st_.display.is_fullscreen)) {
        // Said where the settings screen shows its lines.
        st_.key_message = "Could not save this choice: it lasts until the game ends";
        st_.key_message_refused = true;
    }
}

void GameApp::translate_touch(const SDL_Event& e) {
    const Point pos = host_.finger_position(e.tfinger.x, e.tfinger.y);
    touch_pointer_ = pos;
    SDL_Event m{};
    if (e.type == SDL_FINGERDOWN) {
        st_.active_touches[e.tfinger.fingerId] = pos;
        m.type = SDL_MOUSEBUTTONDOWN;
        m.button.which = TOUCH_MARK;
        m.button.button = SDL_BUTTON_LEFT;
        m.button.state = SDL_PRESSED;
        m.button.clicks = 1;
        m.button.x = pos.x;
        m.button.y = pos.y;
    } else if (e.type == SDL_FINGERMOTION) {
        st_.active_touches[e.tfinger.fingerId] = pos;
        m.type = SDL_MOUSEMOTION;
        m.motion.which = TOUCH_MARK;
        m.motion.state = SDL_BUTTON_LMASK;
        m.motion.x = pos.x;
        m.motion.y = pos.y;
    } else {
        auto it = st_.active_touches.find(e.tfinger.fingerId);
        if (it == st_.active_touches.end()) return;
        m.type = SDL_MOUSEBUTTONUP;
        m.button.which = TOUCH_MARK;
        m.button.button = SDL_BUTTON_LEFT;
        m.button.state = SDL_RELEASED;
        m.button.x = it->second.x;
        m.button.y = it->second.y;
        touch_pointer_ = it->second;
        st_.active_touches.erase(it);
    }
    events_.push_back(m);  // handled in the next frame's event pass
}

void GameApp::handle_event(const SDL_Event& e) {
    // 1. Window close ends the run after this frame; an open studio keeps its drawing.
    if (e.type == SDL_QUIT) {
        save_studio_on_quit(st_);
        cleanup_network();
        st_.running = false;
    }
    // Pads come and go; only the first one plays, and its B, A and sticks are
    // handled here (its other buttons go on to the scenes as actions).
    if (Gamepads::is_device_event(e)) {
        if (gamepads_.handle_device_event(e)) pad_aims_ = false;
        return;
    }
    if (is_joystick_event(e)) return;
    if (is_controller_input(e) && (!gamepads_.from_first(e) || handle_pad_event(e))) return;

    // 2. Fingers become mouse events for the next frame. A real mouse that
    //    moves takes the pointer back (and the aim, from a pad).
    if (e.type == SDL_FINGERDOWN || e.type == SDL_FINGERMOTION || e.type == SDL_FINGERUP) translate_touch(e);
    if (e.type == SDL_MOUSEMOTION && e.motion.which != TOUCH_MARK && e.motion.which != PAD_MARK &&
        !is_warp_echo(Point{e.motion.x, e.motion.y})) {
        touch_pointer_.reset();
        pad_pointer_.reset();
        pad_aims_ = false;
    }
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.which != TOUCH_MARK && e.button.which != PAD_MARK) pad_aims_ = false;
    // A press counts where it was made: the pointer read at the frame's start
    // is stale when the mouse moved and pressed within one frame (a quick
    // flick, a touchpad tap, a remote desktop), and the press would land on
    // whatever was under the old place.
    if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.which != TOUCH_MARK &&
        e.button.which != PAD_MARK && !touch_pointer_ && !pad_pointer_ && !mouse_captured_) {
        st_.mouse = Point{e.button.x, e.button.y};
    }

    const SceneRow& row = scene_row(st_.scene);
    // M mutes and unmutes anywhere, except as a letter typed into a text field.
    if (is_key(e, SDLK_m) && !(row.typing && row.typing(*this))) toggle_sound();

    // 3-4. A paused match, or the profile screen, takes the event first.
    if (row.capture && row.capture(*this, e)) return;

    // 5. Keys: F11 anywhere, then the scene's own keys and text entry.
    if (is_key(e, SDLK_F11)) {
        toggle_fullscreen();
    } else if ((e.type == SDL_KEYDOWN || e.type == SDL_TEXTINPUT || e.type == SDL_CONTROLLERBUTTONDOWN) && row.key) {
        row.key(*this, e);
    }

    // 6. Left-button presses: the navigation bar first (where it is live and a
    //    profile is loaded), then the scene's click handler.
    if (is_left_press(e) && row.nav_live && st_.pid && nav_bar_click(*this, e)) return;
    if (is_left_press(e) && row.click && row.click(*this, e)) return;

    // 7. Whatever else the scene does with events of any kind.
    if (row.event) row.event(*this, e);
}
