#include "platform/frame_loop.h"

#include <emscripten.h>

#include <memory>

namespace {

struct PageLoop {
    std::function<bool()> frame;
    std::function<void()> finish;
    double last_ms = -1e9;
};

constexpr double FRAME_MS = 1000.0 / 60.0;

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
    emscripten_cancel_main_loop();
    loop->finish();
    delete loop;
}

}  // namespace

void run_frame_loop(std::function<bool()> frame, std::function<void()> finish) {
    auto* loop = new PageLoop{std::move(frame), std::move(finish)};
    // 0 frames per second: the browser's animation clock; no simulated
    // infinite loop, so the caller returns and the page's event loop runs.
    emscripten_set_main_loop_arg(page_turn, loop, 0, 0);
}

void wait_for_frame_clock(Uint64&, int) {}
