// The hidden installer of the automatic install: a copy of the game started
// with INSTALLER_ARGUMENT after the game has downloaded, checked and unpacked
// a new version. It waits for the game to end, stops any copy still running,
// copies the new files over the game folder, restarts the game and removes the
// download.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/installer_job.h"

// The process work the installer needs; the system's by default
// (system_installer_processes), tests put in their own.
struct InstallerProcesses {
    std::function<bool(long pid, int timeout_ms)> wait_for_end;
    std::function<int(const std::string& name)> stop_named;
    std::function<bool(const std::string& program, const std::string& folder, std::string* error)> start;
    std::function<void(int ms)> sleep;
};
InstallerProcesses system_installer_processes();

// How long the installer waits for the game that started it to end.
inline constexpr int INSTALLER_GAME_EXIT_WAIT_MS = 15000;
// Pauses: after stopping a running copy, and before the restart.
inline constexpr int INSTALLER_AFTER_STOP_MS = 1500;
inline constexpr int INSTALLER_BEFORE_START_MS = 500;
// A file the closing game (or a virus scanner) still holds is tried again.
inline constexpr int INSTALLER_COPY_ATTEMPTS = 20;
inline constexpr int INSTALLER_COPY_RETRY_MS = 250;

struct InstallerReport {
    int files_copied = 0;
    bool all_copied = false;       // every file of the new version is in the game folder
    bool game_started = false;
    std::vector<std::string> problems;  // one line each, for the log
};

// Runs the install of `job`. `own_program` is this installer's file, kept when
// the left-overs of earlier installs are cleared from the temporary folder.
// Never throws. The unpacked files are removed; the download is removed too
// when every file was copied. When some could not be, the download stays for
// another try and a note beside it (PARTIAL_UPDATE_NOTE) tells the next start
// of the game, which tells the player.
InstallerReport run_update_installer(const system_shell::InstallerJob& job, const std::string& own_program,
                                     const InstallerProcesses& processes);

// Removes installer copies left in the temporary folder `temp` by earlier
// updates (one still running stays). Errors are ignored.
void remove_installer_leftovers(const std::string& temp);

// The note a partial install leaves in the temporary folder: the version's text.
inline constexpr const char* PARTIAL_UPDATE_NOTE = "inkclash_update_partial.txt";
// What the player is told at the start after a partial install, once: the
// text of the box (the note is removed), or absent when there was none.
std::optional<std::string> take_partial_update_notice(const std::string& temp, const std::string& website);

// The whole installer process: its log file beside it, the job from the
// environment, the install. Returns the exit status (0 when the new version
// is in place and started).
int run_installer_process();
