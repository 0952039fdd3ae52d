// The frame loop and scene machine. One frame at a time: queued actions, the
// fade, input, the current scene's update and its drawing. Tests drive it
// with run_frame() on a headless host.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "match/fighter_input.h"
#include "platform/audio_device.h"
#include "platform/frame_host.h"
#include "platform/gamepads.h"
#include "platform/sound_bank.h"

class GameApp {
public:
    explicit GameApp(FrameHost& host);

    // Sets every field to its start value, opens the database (throws SqlError
    // when it cannot be opened), restores the stored display choices (full
    // screen is applied to the host at once) and key bindings, and makes the
    // pause buttons; the screen size must already be set.
    void start();
    // Runs one whole frame; returns whether the game is still running.
    bool run_frame();
    // Frames until `running` turns false, then shutdown().
    void run();
    // Ends any session and releases what the run holds.
    void shutdown();

    // Requests a change to scene `ns`: records it and starts the fade-out. The
    // scene changes 15 fade steps after the latest request.
    void switch_scene(std::string_view ns);
    // Ends any two-player session; safe when there is none.
    void cleanup_network();
    // Stops a matchmaking search or host loop, if one runs.
    void cancel_matchmaking();

    // Flips full screen, re-creates the window and stores the choice (never on mobile).
    void toggle_fullscreen();
    // Plays a sound effect (nothing while muted or without a sound device).
    void play(Sfx effect);
    // Turns sound off or on.
    void toggle_sound();
    bool sound_on() const { return audio_ && !audio_->muted(); }

    AppState& state() { return st_; }
    FrameHost& host() { return host_; }
    const Gamepads& gamepads() const { return gamepads_; }
    // The playing gamepad for a match step; absent with none plugged in.
    std::optional<PadInput> pad_input() const;
    // A match is being played: the pad steers the fighter, not the pointer.
    bool match_running() const;

private:
    // The event chain: one event through every step in the fixed order.
    void handle_event(const SDL_Event& e);
    void translate_touch(const SDL_Event& e);
    // The playing pad's buttons and sticks outside the scenes' own use: B is
    // Escape, A clicks at the pointer (outside a running match), a moved
    // right stick or trigger takes the aim. Returns whether the event ends here.
    bool handle_pad_event(const SDL_Event& e);
    // Outside a running match the left stick and the D-pad move the pointer.
    void steer_pad_pointer();
    // Whether a mouse motion is the echo of our own pointer move.
    bool is_warp_echo(Point p) const;

    FrameHost& host_;
    AppState st_;
    std::unique_ptr<AudioDevice> audio_;
    std::unique_ptr<SoundBank> sounds_;
    // Mouse events made from finger input, for the next frame's event pass.
    std::vector<SDL_Event> events_;
    // Where the last finger event was, until the real mouse moves again: the
    // frame's pointer reading follows taps as well as the mouse.
    std::optional<Point> touch_pointer_;
    Gamepads gamepads_;
    // Where the gamepad has put the pointer, until the real mouse moves again.
    std::optional<Vec2> pad_pointer_;
    // The last few places the pointer was moved to (their motion events are ours).
    std::array<std::optional<Point>, 4> warps_;
    size_t next_warp_ = 0;
    bool pad_click_held_ = false;
    // The pad aimed last (a resting right stick then keeps the fighter's aim).
    bool pad_aims_ = false;
    bool mouse_captured_ = false;  // the 3-D match holds the mouse (relative motion)
};

// Asks the running game to end as if its window were closed (safe from a
// signal handler: it only sets a flag the frame loop reads).
void request_quit_from_signal();
// Installs SIGINT and SIGTERM handlers that call request_quit_from_signal().
void install_quit_signal_handlers();
