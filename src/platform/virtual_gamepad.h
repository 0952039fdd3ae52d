// A game controller that exists only in SDL: developer tools and tests plug
// one in, move its sticks and press its buttons, and the game sees an ordinary
// pad (added and removed events, the same axes and buttons).
#pragma once

#include <SDL2/SDL.h>

#include <string>
#include <string_view>

class VirtualGamepad {
public:
    // Plugs a pad in (the game-controller subsystem must be running, see
    // Gamepads::start_subsystem); check ok(), error() says why it failed.
    explicit VirtualGamepad(const std::string& name = "Inkclash virtual pad");
    // Unplugs it.
    ~VirtualGamepad();
    VirtualGamepad(const VirtualGamepad&) = delete;
    VirtualGamepad& operator=(const VirtualGamepad&) = delete;

    bool ok() const { return joystick_ != nullptr; }
    const std::string& error() const { return error_; }

    // Sets an axis by SDL's name ("leftx", "lefty", "rightx", "righty",
    // "lefttrigger", "righttrigger") to the value the game should read:
    // -32768..32767 for sticks, 0..32767 for triggers (clamped). False for an
    // unknown name.
    bool set_axis(std::string_view name, long long value);
    // Presses (true) or releases a button by SDL's name ("a", "b", "x", "y",
    // "back", "start", "leftshoulder", "rightshoulder", "dpup", ...). False for
    // an unknown name.
    bool set_button(std::string_view name, bool down);

private:
    SDL_Joystick* joystick_ = nullptr;
    int device_index_ = -1;
    std::string error_;
};
