#include "platform/virtual_gamepad.h"

#include <algorithm>
#include <cmath>

VirtualGamepad::VirtualGamepad(const std::string& name) {
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
        error_ = "the game-controller subsystem is not running";
        return;
    }
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // Every controller axis and button, in SDL's own order: SDL then maps
    // virtual axis i to controller axis i and button i to button i.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.name = name.c_str();
    device_index_ = SDL_JoystickAttachVirtualEx(&desc);
    if (device_index_ < 0) {
        error_ = SDL_GetError();
        return;
    }
    // The values are set through an open joystick of our own.
    joystick_ = SDL_JoystickOpen(device_index_);
    if (!joystick_) {
        error_ = SDL_GetError();
        SDL_JoystickDetachVirtual(device_index_);
        device_index_ = -1;
    }
}

VirtualGamepad::~VirtualGamepad() {
    if (!joystick_) return;
    // Device indexes move when other pads go: find ours by its instance id.
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
    SDL_JoystickClose(joystick_);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
}

bool VirtualGamepad::set_axis(std::string_view name, long long value) {
    if (!joystick_) return false;
    const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(std::string(name).c_str());
    if (axis == SDL_CONTROLLER_AXIS_INVALID) return false;
    long long raw = std::clamp<long long>(value, -32768, 32767);
    if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
        // A trigger's device axis runs over the whole range (at rest: its
        // minimum); the game reads 0..32767.
        const double t = static_cast<double>(std::clamp<long long>(value, 0, 32767)) / 32767.0;
        raw = std::llround(-32768.0 + t * 65535.0);
    }
    return SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(raw)) == 0;
}

bool VirtualGamepad::set_button(std::string_view name, bool down) {
    if (!joystick_) return false;
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(std::string(name).c_str());
    if (b == SDL_CONTROLLER_BUTTON_INVALID) return false;
    return SDL_JoystickSetVirtualButton(joystick_, b, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}
