#include "platform/frame_host.h"

SdlWindowHost::SdlWindowHost(int w, int h, bool fullscreen, const std::string& caption) {
    // Frames are drawn in software; presenting them the same way keeps SDL from
    // re-creating the window for a GPU-backed surface behind our back.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Uint32 flags = SDL_WINDOW_SHOWN | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) {
        error_ = SDL_GetError();
        return;
    }
    screen_ = make_surface(w, h);
    if (!screen_) error_ = SDL_GetError();
    last_frame_ = SDL_GetPerformanceCounter();
}

SdlWindowHost::~SdlWindowHost() {
    screen_.reset();
    if (window_) SDL_DestroyWindow(window_);
}

void SdlWindowHost::poll_events(std::vector<SDL_Event>& out) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) out.push_back(e);
}

Point SdlWindowHost::mouse_position() {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    // In a scaled (fullscreen) window, map back to logical pixels.
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (ww > 0 && wh > 0 && (ww != screen_->w || wh != screen_->h)) {
        x = x * screen_->w / ww;
        y = y * screen_->h / wh;
    }
    return Point{x, y};
}

void SdlWindowHost::set_mouse_capture(bool captured) {
    if (captured == captured_) return;
    captured_ = captured;
    SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
    SDL_ShowCursor(captured ? SDL_DISABLE : SDL_ENABLE);
}

void SdlWindowHost::present() {
    SDL_Surface* ws = SDL_GetWindowSurface(window_);
    if (!ws) return;
    SDL_SetSurfaceBlendMode(screen_.get(), SDL_BLENDMODE_NONE);
    if (ws->w == screen_->w && ws->h == screen_->h) {
        SDL_BlitSurface(screen_.get(), nullptr, ws, nullptr);
    } else {
        SDL_BlitScaled(screen_.get(), nullptr, ws, nullptr);
    }
    SDL_SetSurfaceBlendMode(screen_.get(), SDL_BLENDMODE_BLEND);
    SDL_UpdateWindowSurface(window_);
}

void SdlWindowHost::wait_next_frame(int fps) {
    const Uint64 freq = SDL_GetPerformanceFrequency();
    const Uint64 frame = freq / static_cast<Uint64>(fps > 0 ? fps : 60);
    Uint64 now = SDL_GetPerformanceCounter();
    Uint64 due = last_frame_ + frame;
    if (now < due) {
        Uint64 ms = (due - now) * 1000 / freq;
        if (ms > 1) SDL_Delay(static_cast<Uint32>(ms - 1));
        while (SDL_GetPerformanceCounter() < due) {
        }
        last_frame_ = due;
    } else {
        last_frame_ = now;  // late frames are not made up for
    }
}

void SdlWindowHost::set_fullscreen(bool on) {
    SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!on) SDL_SetWindowSize(window_, screen_->w, screen_->h);
}

HeadlessHost::HeadlessHost(int w, int h) : screen_(make_surface(w, h)) {}

void HeadlessHost::poll_events(std::vector<SDL_Event>& out) {
    while (!events_.empty()) {
        out.push_back(events_.front());
        events_.pop_front();
    }
}
