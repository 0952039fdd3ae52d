/*
 * Drives frames in a plain blocking loop and paces them against SDL's performance counter.
 */
#include "platform/frame_loop.h"

void run_frame_loop(std::function<bool()> frame, std::function<void()> finish) {
    while (frame()) {
    }
    finish();
}

void wait_for_frame_clock(Uint64& last_frame, int fps) {
    const Uint64 freq = SDL_GetPerformanceFrequency();
    const Uint64 step = freq / static_cast<Uint64>(fps > 0 ? fps : 60);
    Uint64 now = SDL_GetPerformanceCounter();
    Uint64 due = last_frame + step;
    if (now < due) {
        Uint64 ms = (due - now) * 1000 / freq;
        // Sleeps to about a millisecond short, since SDL_Delay can overshoot, then spins to the
        // exact tick.
        if (ms > 1) SDL_Delay(static_cast<Uint32>(ms - 1));
        while (SDL_GetPerformanceCounter() < due) {
        }
        // Storing due rather than the current time keeps small overshoots from adding up.
        last_frame = due;
    } else {
        last_frame = now;  // late frames are not made up for
    }
}
