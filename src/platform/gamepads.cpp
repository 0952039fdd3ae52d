/*
 * Keeps a list of open SDL controllers in step with SDL's device events and reads the front one as
 * the pad that plays. Pads enter and leave through handle_device_event, while from_first and
 * first_state look at the front entry only. Each entry owns one SDL handle, given back on removal
 * or in close_all.
 */
#include "platform/gamepads.h"

#include <algorithm>
#include <cstdio>

namespace {

double stick_value(SDL_GameController* c, SDL_GameControllerAxis a) {
    // -32768..32767 to -1..1 (the one extra step below is held at -1).
    return std::max(-1.0, SDL_GameControllerGetAxis(c, a) / 32767.0);
}

// A half-pulled trigger reads about 16384, which gives 0.5; anything below zero is held at 0.
double trigger_value(SDL_GameController* c, SDL_GameControllerAxis a) {
    return std::clamp(SDL_GameControllerGetAxis(c, a) / 32767.0, 0.0, 1.0);
}

}  // namespace

bool Gamepads::start_subsystem() {
    // SDL counts subsystem starts, so a repeated call must not start it again.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        std::printf("[Inkclash] Gamepads are off: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

Gamepads::~Gamepads() { close_all(); }

bool Gamepads::is_device_event(const SDL_Event& e) {
    return e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED ||
           e.type == SDL_CONTROLLERDEVICEREMAPPED;
}

bool Gamepads::handle_device_event(const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERDEVICEADDED) {
        // `which` is a device index here; the same pad may be announced twice
        // (once at start-up, once as it is found).
        const int index = e.cdevice.which;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        // A negative id means the index no longer names a device, as when the pad was pulled out
        // before its event was read.
        if (id < 0) return false;
        // Opening an open pad again only raises SDL's reference count, and removal erases a single
        // entry, so a duplicate would stay behind.
        if (std::any_of(pads_.begin(), pads_.end(), [id](const Pad& p) { return p.id == id; })) return false;
        SDL_GameController* c = SDL_GameControllerOpen(index);
        if (!c) return false;
        pads_.push_back(Pad{c, id});
        return true;
    }
    if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
        // `which` is the instance id of the pad that went.
        const auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == e.cdevice.which; });
        if (it == pads_.end()) return false;
        SDL_GameControllerClose(it->controller);
        // Erasing keeps the order of the rest, so when the front pad goes the next oldest one
        // plays.
        pads_.erase(it);
        return true;
    }
    // A remapped pad ends here too: its mapping changed, the list did not.
    return false;
}

bool Gamepads::from_first(const SDL_Event& e) const {
    if (pads_.empty()) return false;
    switch (e.type) {
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: return e.cbutton.which == pads_.front().id;
        case SDL_CONTROLLERAXISMOTION: return e.caxis.which == pads_.front().id;
        default: return false;
    }
}

std::optional<GamepadState> Gamepads::first_state() const {
    if (pads_.empty()) return std::nullopt;
    SDL_GameController* c = pads_.front().controller;
    GamepadState s;
    s.left_x = stick_value(c, SDL_CONTROLLER_AXIS_LEFTX);
    s.left_y = stick_value(c, SDL_CONTROLLER_AXIS_LEFTY);
    s.right_x = stick_value(c, SDL_CONTROLLER_AXIS_RIGHTX);
    s.right_y = stick_value(c, SDL_CONTROLLER_AXIS_RIGHTY);
    s.left_trigger = trigger_value(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    s.right_trigger = trigger_value(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        s.buttons[static_cast<size_t>(b)] = SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) != 0;
    }
    return s;
}

std::string Gamepads::first_name() const {
    if (pads_.empty()) return "";
    // The name comes from the device: only printable ASCII is kept, and only
    // so much of it, so any name can be shown.
    const char* name = SDL_GameControllerName(pads_.front().controller);
    std::string out;
    // The limit counts kept characters, not bytes read. Bytes of 0x80 and above fail one of the
    // two tests whether char is signed or not.
    for (const char* p = name; p && *p && out.size() < 40; ++p) {
        if (*p >= 0x20 && *p < 0x7f) out += *p;
    }
    return out.empty() ? "Gamepad" : out;
}

// Clearing the list makes a second call, such as the destructor's, do nothing.
void Gamepads::close_all() {
    for (const Pad& p : pads_) SDL_GameControllerClose(p.controller);
    pads_.clear();
}
