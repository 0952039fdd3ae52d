// What the frame loop needs from the outside world: a screen to draw on, input
// events, the mouse, presenting a frame and the 60-per-second clock. The real
// window implements it; tests and benchmarks use the headless one.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <deque>
#include <utility>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/surface.h"

class FrameHost {
public:
    virtual ~FrameHost() = default;

    // The logical-size surface every frame is drawn on.
    virtual SDL_Surface* screen() = 0;
    // Moves every pending input event into `out`.
    virtual void poll_events(std::vector<SDL_Event>& out) = 0;
    virtual Point mouse_position() = 0;
    // Whether the left mouse button is held now.
    virtual bool left_button_held() = 0;
    // Horizontal mouse motion since the last call (captured-mouse steering).
    virtual int take_relative_x() = 0;
    // The keyboard's state by scancode (never null).
    virtual const Uint8* keyboard_state() = 0;
    // A finger's normalised position (0..1 across the window) in logical pixels.
    virtual Point finger_position(double nx, double ny);
    // Hides the cursor and grabs relative mouse motion (true) or releases it (false).
    virtual void set_mouse_capture(bool captured) = 0;
    // Shows the screen surface.
    virtual void present() = 0;
    // Waits so that frames are at least 1/fps seconds apart.
    virtual void wait_next_frame(int fps) = 0;
    // Hands control to the host environment once (the browser's event loop); no-op elsewhere.
    virtual void yield_to_host() {}
    // Re-creates the window at the same logical size, fullscreen or windowed.
    virtual void set_fullscreen(bool) {}
    // Shows a window that was opened hidden (no-op once shown).
    virtual void show() {}
    // Moves the visible pointer to a logical position (a gamepad steers it).
    virtual void warp_mouse(Point) {}
};

// A real SDL window of the logical size; the frame is drawn off-screen and copied
// to the window on present. A window of another size (full screen) shows the
// frame scaled with its aspect kept and bars around it; pointer positions are
// mapped back through the same rectangle.
class SdlWindowHost : public FrameHost {
public:
    // Opens the window, hidden until show() when `hidden` is set (so settings
    // read afterwards can still change it before the player sees it); check
    // ok() afterwards (error() says why it failed).
    SdlWindowHost(int w, int h, bool fullscreen, const std::string& caption, bool hidden = false);
    ~SdlWindowHost() override;
    bool ok() const { return window_ != nullptr && screen_ != nullptr; }
    const std::string& error() const { return error_; }

    SDL_Surface* screen() override { return screen_.get(); }
    void poll_events(std::vector<SDL_Event>& out) override;
    Point mouse_position() override;
    bool left_button_held() override;
    int take_relative_x() override;
    const Uint8* keyboard_state() override;
    Point finger_position(double nx, double ny) override;
    void set_mouse_capture(bool captured) override;
    void present() override;
    void wait_next_frame(int fps) override;
    void set_fullscreen(bool on) override;
    void show() override;
    void warp_mouse(Point p) override;

private:
    // A window pixel in logical pixels.
    Point to_logical(int x, int y) const;

    SDL_Window* window_ = nullptr;
    SurfacePtr screen_;
    std::string error_;
    Uint64 last_frame_ = 0;
    bool captured_ = false;
};

// Where a frame of `frame_w` x `frame_h` shows in a window of `win_w` x `win_h`:
// as large as fits with its aspect kept, centred (the rest are bars).
Rect letterbox_rect(int frame_w, int frame_h, int win_w, int win_h);
// A window pixel mapped back through `shown` to a pixel of the frame (clamped to it).
Point window_to_frame(Point window_pos, const Rect& shown, int frame_w, int frame_h);

// No window: a surface, an event queue the owner fills and a mouse position it sets.
// Frames run back to back with no waiting. While SDL's game-controller
// subsystem runs, the controller events SDL makes (pads plugged in, sticks,
// buttons) come after the owner's events, as a window would deliver them.
class HeadlessHost : public FrameHost {
public:
    HeadlessHost(int w, int h);

    SDL_Surface* screen() override { return screen_.get(); }
    void poll_events(std::vector<SDL_Event>& out) override;
    Point mouse_position() override { return mouse_; }
    bool left_button_held() override { return left_held_; }
    int take_relative_x() override { return std::exchange(relative_x_, 0); }
    const Uint8* keyboard_state() override { return keys_.data(); }
    void set_mouse_capture(bool captured) override { captured_ = captured; }
    void present() override { ++presented_; }
    void wait_next_frame(int) override {}
    void set_fullscreen(bool on) override { fullscreen_ = on; }
    void show() override { shown_ = true; }
    void warp_mouse(Point p) override { mouse_ = p; }

    void push_event(const SDL_Event& e) { events_.push_back(e); }
    void set_mouse(Point p) { mouse_ = p; }
    void set_left_held(bool held) { left_held_ = held; }
    void add_relative_x(int dx) { relative_x_ += dx; }
    void set_key(SDL_Scancode key, bool held) { keys_[key] = held ? 1 : 0; }
    bool captured() const { return captured_; }
    int presented() const { return presented_; }
    bool fullscreen() const { return fullscreen_; }
    bool shown() const { return shown_; }

private:
    SurfacePtr screen_;
    std::deque<SDL_Event> events_;
    Point mouse_;
    bool left_held_ = false;
    int relative_x_ = 0;
    std::array<Uint8, SDL_NUM_SCANCODES> keys_{};
    bool captured_ = false;
    int presented_ = 0;
    bool fullscreen_ = false;
    bool shown_ = false;
};
