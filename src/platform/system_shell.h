// What the operating system does for the game outside its window: opening a
// web page in the player's browser, modal message boxes, and starting the
// hidden installer that replaces the game's files. One implementation per
// platform (system_shell_posix.cpp, system_shell_windows.cpp). Nothing here
// ever builds a shell command line: every text goes to the system as data.
#pragma once

#include <string>

#include "platform/installer_job.h"

namespace system_shell {

// Opens an http:// or https:// URL in the default browser without waiting for
// it (Linux: xdg-open found on PATH, the URL as its one argument). Any other
// text is refused. False, with the reason in `error`, when nothing started.
bool open_in_browser(const std::string& url, std::string* error = nullptr);

// True where the game can show modal message boxes and run the update
// installer (Windows).
bool has_update_installer();

enum class DialogAnswer { yes, no, cancel, unavailable };
// A modal Yes/No/Cancel box with the information icon and no owner window;
// closing it counts as cancel. `unavailable` where there are no boxes.
DialogAnswer ask_yes_no_cancel(const std::string& title, const std::string& text);

enum class MessageKind { info, error };
// A modal box with an OK button; where there are no boxes the title and text
// go to standard output.
void show_message(MessageKind kind, const std::string& title, const std::string& text);

// The folder of the running program's executable ("" when it cannot be told).
std::string executable_folder();

// The id of this process, so a helper can wait for it to end.
long current_process_id();

// The full path of the running program's executable ("" when it cannot be told).
std::string executable_path();

// Waits until the process `pid` has ended, at most `timeout_ms`. True when it
// has ended (or never existed).
bool wait_for_process_end(long pid, int timeout_ms);

// Stops every other process whose program is named `name` (Windows: the
// executable's name without ".exe", compared without regard to case) and
// returns how many were stopped. Where the game has no installer it stops
// nothing and returns 0.
int stop_processes_named(const std::string& name);

// Starts `program` with `folder` as its working folder and no arguments,
// without waiting for it. False, with the reason in `error`, when it did not start.
bool start_program(const std::string& program, const std::string& folder, std::string* error = nullptr);

// Starts the hidden installer process and returns without waiting for it.
// False, with the reason in `error`, when it could not be started (always
// so where has_update_installer() is false).
bool start_update_installer(const InstallerJob& job, std::string* error = nullptr);

}  // namespace system_shell
