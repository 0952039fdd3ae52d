// The game controllers plugged in, in the order they came: the first one
// plays, the others wait their turn. Opened and closed as SDL reports them
// added and removed; read through SDL's game-controller API, so every pad SDL
// knows has the same sticks, triggers and buttons.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

// One pad's sticks, triggers and buttons as this frame sees them.
struct GamepadState {
    double left_x = 0.0, left_y = 0.0;    // -1..1, y downward
    double right_x = 0.0, right_y = 0.0;  // -1..1, y downward
    double left_trigger = 0.0, right_trigger = 0.0;  // 0..1
    std::array<bool, SDL_CONTROLLER_BUTTON_MAX> buttons{};

    bool held(SDL_GameControllerButton b) const {
        return b >= 0 && b < SDL_CONTROLLER_BUTTON_MAX && buttons[static_cast<size_t>(b)];
    }
};

class Gamepads {
public:
    // Starts SDL's game-controller subsystem (once per run; pads already
    // plugged in are then announced as added). False when it cannot start:
    // the game plays with keyboard, mouse and touch only.
    static bool start_subsystem();

    Gamepads() = default;
    ~Gamepads();
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // Whether `e` is a controller device event (added, removed, remapped).
    static bool is_device_event(const SDL_Event& e);
    // Opens a pad SDL reports added, closes one it reports removed. Returns
    // whether the list changed.
    bool handle_device_event(const SDL_Event& e);
    // Whether a controller button or axis event comes from the pad that plays.
    bool from_first(const SDL_Event& e) const;

    bool connected() const { return !pads_.empty(); }
    int count() const { return static_cast<int>(pads_.size()); }
    // The playing pad's state; absent with no pad.
    std::optional<GamepadState> first_state() const;
    // The playing pad's name, printable ASCII of at most 40 characters ("" with none).
    std::string first_name() const;
    // Closes every pad (before SDL shuts down).
    void close_all();

private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
    };
    std::vector<Pad> pads_;  // oldest first
};
