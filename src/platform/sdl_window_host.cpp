/*
 * Shows a software-drawn frame in an SDL window and turns pointer input into pixels of that frame.
 * Output goes from screen_ through present; input goes through poll_events, mouse_position and
 * finger_position to to_logical. Both directions take their rectangle from letterbox_rect, so a
 * click lands on the pixel drawn under it. The window size is asked for on each use, not stored,
 * so switching full screen needs no bookkeeping. Callers check ok() first, since methods such as
 * to_logical use screen_ unchecked.
 */
#include "platform/sdl_window_host.h"

#include <algorithm>

#include "platform/canvas_present.h"
#include "platform/frame_loop.h"
#include "platform/num.h"

Rect letterbox_rect(int frame_w, int frame_h, int win_w, int win_h) {
    if (frame_w <= 0 || frame_h <= 0 || win_w <= 0 || win_h <= 0) return Rect{0, 0, win_w, win_h};
    // Compare win_w / frame_w with win_h / frame_h without rounding.
    if (static_cast<long long>(win_w) * frame_h <= static_cast<long long>(win_h) * frame_w) {
        // Width is the tighter side: a 1280 x 720 frame in a 1920 x 1200 window gets height 1920 *
        // 720 / 1280 = 1080 and starts at y = 60.
        const int h = static_cast<int>(static_cast<long long>(win_w) * frame_h / frame_w);
        return Rect{0, (win_h - h) / 2, win_w, h};
    }
    // Height is the tighter side: the same frame in a 2560 x 1080 window gets width 1920 and
    // starts at x = 320.
    const int w = static_cast<int>(static_cast<long long>(win_h) * frame_w / frame_h);
    return Rect{(win_w - w) / 2, 0, w, win_h};
}

Point window_to_frame(Point p, const Rect& shown, int frame_w, int frame_h) {
    if (shown.w <= 0 || shown.h <= 0) return p;
    // Takes off the bar, then undoes the scale: with a 1280 x 720 frame shown at 1920 x 1080 from
    // y = 60, window pixel (960, 600) becomes (640, 360). A point in the upper bar, y = 30, gives
    // -20 and is clamped to 0, so a click on a bar counts as the frame's edge.
    const long long x = static_cast<long long>(p.x - shown.x) * frame_w / shown.w;
    const long long y = static_cast<long long>(p.y - shown.y) * frame_h / shown.h;
    return Point{static_cast<int>(std::clamp<long long>(x, 0, frame_w - 1)),
                 static_cast<int>(std::clamp<long long>(y, 0, frame_h - 1))};
}

SdlWindowHost::SdlWindowHost(int w, int h, bool fullscreen, const std::string& caption, bool hidden) {
    // Frames are drawn in software; presenting them the same way keeps SDL from
    // re-creating the window for a GPU-backed surface behind our back.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Uint32 flags = (hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN) | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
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

Point SdlWindowHost::to_logical(int x, int y) const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (ww <= 0 || wh <= 0 || (ww == screen_->w && wh == screen_->h)) return Point{x, y};
    return window_to_frame(Point{x, y}, letterbox_rect(screen_->w, screen_->h, ww, wh), screen_->w, screen_->h);
}

void SdlWindowHost::poll_events(std::vector<SDL_Event>& out) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Handlers work in logical pixels, also in a scaled (full-screen) window.
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
            const Point p = to_logical(e.button.x, e.button.y);
            e.button.x = p.x;
            e.button.y = p.y;
        } else if (e.type == SDL_MOUSEMOTION) {
            // Only the position is mapped; xrel and yrel stay as SDL reported them.
            const Point p = to_logical(e.motion.x, e.motion.y);
            e.motion.x = p.x;
            e.motion.y = p.y;
        }
        out.push_back(e);
    }
}

Point SdlWindowHost::mouse_position() {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    return to_logical(x, y);
}

bool SdlWindowHost::left_button_held() { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0; }

int SdlWindowHost::take_relative_x() {
    int rx = 0, ry = 0;
    // SDL gives the movement since the previous call and then starts again from zero, so a second
    // reader in the same frame would miss what the first one took. The vertical part is dropped
    // with it.
    SDL_GetRelativeMouseState(&rx, &ry);
    return rx;
}

const Uint8* SdlWindowHost::keyboard_state() { return SDL_GetKeyboardState(nullptr); }

Point SdlWindowHost::finger_position(double nx, double ny) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    // nx and ny are fractions of the window: 0.5 of a 1920-pixel width is 960, which to_logical
    // maps to 640 in a 1280-pixel frame.
    return to_logical(num::trunc_int(nx * ww), num::trunc_int(ny * wh));
}

void SdlWindowHost::set_mouse_capture(bool captured) {
    if (captured == captured_) return;
    captured_ = captured;
    SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
    SDL_ShowCursor(captured ? SDL_DISABLE : SDL_ENABLE);
}

void SdlWindowHost::present() {
    // The page: straight onto its canvas, without SDL's window surface.
    if (present_on_canvas(screen_.get())) return;
    // Fetched for each present because a change of window size invalidates the surface SDL handed
    // out before.
    SDL_Surface* ws = SDL_GetWindowSurface(window_);
    if (!ws) return;
    // With blending off the copy replaces the window's pixels whatever alpha the frame holds;
    // blending is turned on again after the copy.
    SDL_SetSurfaceBlendMode(screen_.get(), SDL_BLENDMODE_NONE);
    if (ws->w == screen_->w && ws->h == screen_->h) {
        SDL_BlitSurface(screen_.get(), nullptr, ws, nullptr);
    } else {
        // Full screen on a display of another shape: keep the picture's aspect.
        SDL_FillRect(ws, nullptr, SDL_MapRGB(ws->format, 0, 0, 0));
        const Rect r = letterbox_rect(screen_->w, screen_->h, ws->w, ws->h);
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_BlitScaled(screen_.get(), nullptr, ws, &dst);
    }
    SDL_SetSurfaceBlendMode(screen_.get(), SDL_BLENDMODE_BLEND);
    SDL_UpdateWindowSurface(window_);
}

void SdlWindowHost::wait_next_frame(int fps) { wait_for_frame_clock(last_frame_, fps); }

void SdlWindowHost::set_fullscreen(bool on) {
    SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // Back at the frame's own size, present copies pixel for pixel and to_logical returns
    // positions unchanged.
    if (!on) SDL_SetWindowSize(window_, screen_->w, screen_->h);
}

void SdlWindowHost::show() { SDL_ShowWindow(window_); }

void SdlWindowHost::warp_mouse(Point p) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (ww <= 0 || wh <= 0 || !screen_) return;
    int x = p.x, y = p.y;
    if (ww != screen_->w || wh != screen_->h) {
        // The inverse of to_logical: through the letterbox into the window.
        const Rect shown = letterbox_rect(screen_->w, screen_->h, ww, wh);
        // Scales first, then adds the bar: frame pixel (640, 360) goes to (960, 600) in a 1920 x
        // 1200 window.
        x = shown.x + static_cast<int>(static_cast<long long>(p.x) * shown.w / screen_->w);
        y = shown.y + static_cast<int>(static_cast<long long>(p.y) * shown.h / screen_->h);
    }
    SDL_WarpMouseInWindow(window_, x, y);
}
