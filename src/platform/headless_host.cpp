#include "platform/headless_host.h"

HeadlessHost::HeadlessHost(int w, int h) : screen_(make_surface(w, h)) {}

void HeadlessHost::poll_events(std::vector<SDL_Event>& out) {
    while (!events_.empty()) {
        out.push_back(events_.front());
        events_.pop_front();
    }
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    // Pumping reads the pads; only their events are taken (joystick and
    // controller events share one block of event numbers).
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_FINGERDOWN - 1) > 0) out.push_back(e);
}
