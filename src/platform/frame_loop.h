// How the frame loop is driven and paced. On the desktop it is a plain loop
// that waits for the 60-per-second clock. In the page a frame is one turn of
// the browser's event loop: the browser calls each frame from its animation
// clock and gets control back after it, so nothing ever blocks the page.
#pragma once

#include <SDL2/SDL.h>

#include <functional>

// Calls `frame` until it returns false, then `finish` once. On the desktop it
// returns after `finish`; in the page it returns at once and the frames run
// later, so everything they use must outlive the caller's stack.
void run_frame_loop(std::function<bool()> frame, std::function<void()> finish);

// Waits so that frames are at least 1/`fps` seconds apart; `last_frame` holds
// the performance counter of the previous frame. Late frames are not made up
// for. In the page the animation clock does this and the call returns at once.
void wait_for_frame_clock(Uint64& last_frame, int fps);
