#include "platform/frame_loop.h"

#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <memory>

namespace {

struct PageLoop {
    std::function<bool()> frame;
    std::function<void()> finish;
    double last_ms = -1e9;
    long keep_alive = 0;  // the interval's id
    bool ended = false;
};

constexpr double FRAME_MS = 1000.0 / 60.0;
// A page in a background tab gets no animation turns at all; a timer (which
// the browser still runs about once a second there) then runs a frame, so a
// session with another player keeps pinging and reading instead of being
// dropped as silent after ten seconds.
constexpr double KEEP_ALIVE_MS = 1000.0;
constexpr double STALLED_MS = 500.0;

void end_loop(PageLoop* loop) {
    loop->ended = true;
    emscripten_clear_interval(loop->keep_alive);
    emscripten_cancel_main_loop();
    loop->finish();
}

void keep_alive_turn(void* arg) {
    auto* loop = static_cast<PageLoop*>(arg);
    if (loop->ended) return;
    const double now = emscripten_get_now();
    if (now - loop->last_ms < STALLED_MS) return;  // the animation clock is running
    loop->last_ms = now;
    if (!loop->frame()) end_loop(loop);
}

// One turn of the browser's animation clock. Displays faster than 60 Hz call
// more often than the game steps; those turns are skipped, so a 120 Hz screen
// does not play the game at double speed. The small slack keeps a 60 Hz
// screen, whose turns come a hair early now and then, at every turn.
void page_turn(void* arg) {
    auto* loop = static_cast<PageLoop*>(arg);
    const double now = emscripten_get_now();
    if (now - loop->last_ms < FRAME_MS - 2.0) return;
    loop->last_ms = now;
    if (loop->frame()) return;
    end_loop(loop);
}

}  // namespace

void run_frame_loop(std::function<bool()> frame, std::function<void()> finish) {
    auto* loop = new PageLoop{std::move(frame), std::move(finish)};
    // 0 frames per second: the browser's animation clock; no simulated
    // infinite loop, so the caller returns and the page's event loop runs.
    // (The loop's state lives as long as the page: a timer turn may still be
    // queued when the loop ends.)
    loop->keep_alive = emscripten_set_interval(keep_alive_turn, KEEP_ALIVE_MS, loop);
    emscripten_set_main_loop_arg(page_turn, loop, 0, 0);
}

void wait_for_frame_clock(Uint64&, int) {}
