// A frame host without a window, for tests and benchmarks.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <deque>
#include <utility>
#include <vector>

#include "platform/frame_host.h"
#include "platform/geometry.h"
#include "platform/surface.h"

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
