// The game's real window: an SDL window showing the frames the loop draws.
#pragma once

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "platform/frame_host.h"
#include "platform/geometry.h"
#include "platform/surface.h"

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
