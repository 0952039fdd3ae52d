// Starting detached background tasks. They end by themselves and never keep
// the program alive. In the browser build there are no threads: starting one
// only prints a warning and nothing runs.
#pragma once

#include <functional>
#include <string>

// Runs `task` on a new detached thread. `name` is the task's entry function,
// used in the browser build's warning. Returns false when nothing was started.
bool start_background_task(const std::string& name, std::function<void()> task);
// Whether start_background_task can start anything in this build (not in the page).
bool background_tasks_available();
