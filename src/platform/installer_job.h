// What the update installer is asked to do, and how the game hands it over:
// as environment variables of the installer process, so every path travels as
// data and nothing in a path can change what runs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the automatic install names its download and its folder in the
// temporary folder; the installer deletes only paths with these names.
inline constexpr const char* UPDATE_ARCHIVE_FILE = "inkclash_update.zip";
inline constexpr const char* UPDATE_UNPACK_FOLDER = "inkclash_update";

// The installer is a copy of the game program, put in the temporary folder
// as inkclash_installer_<game's process id>.exe (so the game's own files are
// free to be replaced) and started with this one argument.
inline constexpr const char* INSTALLER_ARGUMENT = "--install-update";
inline constexpr const char* INSTALLER_FILE_PREFIX = "inkclash_installer_";

namespace system_shell {

// One install: copy the unpacked game over the installed one and restart it.
struct InstallerJob {
    std::string source_folder;  // the unpacked game folder to copy from
    std::string game_folder;    // the installed game, overwritten file by file
    std::string archive_path;   // deleted at the end
    std::string unpack_folder;  // deleted at the end
    std::string executable;     // file name in game_folder started at the end
    std::string process_name;   // copies still running under this name are stopped
    long game_pid = 0;          // the game that asked: waited for before anything is copied
    std::string version;        // the version being installed ("" when not known), for the player
};

// Every name starts with this, so an inherited job never mixes with a new one.
inline constexpr const char* INSTALLER_VARIABLE_PREFIX = "INKCLASH_UPDATE_";

// The job as (name, value) pairs for the installer's environment.
std::vector<std::pair<std::string, std::string>> installer_job_variables(const InstallerJob& job);

// Reads the job back from this process's environment. Refused (nullopt, the
// reason in `error`) unless every folder and file is an absolute path, the
// executable and process names are plain names, the archive and unpack folder
// carry the names the game gives them (the installer deletes both) and the
// process id is a positive number.
std::optional<InstallerJob> installer_job_from_environment(std::string* error = nullptr);

}  // namespace system_shell
