/*
 * Runs a task on a thread nobody joins, so its outcome shows only in the printed lines. A true
 * result says the thread was started, not that the task succeeded.
 */
#include "platform/background.h"

#include <cstdio>
#include <exception>
#include <thread>

bool start_background_task(const std::string& name, std::function<void()> task) {
#ifdef __EMSCRIPTEN__
    std::printf("WARNING: Threading is not supported on Wasm! Bypassed thread start for target: %s\n", name.c_str());
    std::fflush(stdout);
    (void)task;
    return false;
#else
    try {
        // The thread owns its name and task, since the caller may have returned by then; an
        // exception leaving this function would call std::terminate.
        std::thread([name, task = std::move(task)] {
            // A background task never takes the program down with it.
            try {
                task();
            } catch (const std::exception& e) {
                std::printf("[Inkclash] background task %s failed: %s\n", name.c_str(), e.what());
            } catch (...) {
                std::printf("[Inkclash] background task %s failed\n", name.c_str());
            }
        }).detach();
        return true;
    } catch (const std::exception& e) {
        std::printf("[Inkclash] could not start %s: %s\n", name.c_str(), e.what());
        return false;
    }
#endif
}

bool background_tasks_available() {
#ifdef __EMSCRIPTEN__
    return false;
#else
    return true;
#endif
}
