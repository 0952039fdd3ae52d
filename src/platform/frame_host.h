// What the frame loop needs from the outside world: a screen to draw on, input
// events, the mouse, presenting a frame and the 60-per-second clock. The real
// window (SdlWindowHost) implements it; tests and benchmarks use the headless
// one (HeadlessHost).
#pragma once

#include <SDL2/SDL.h>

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
