// The automatic install of a newer version: download the game archive and its
// signature, check the signature, unpack the archive safely and hand the files
// to the system's installer process, which replaces the game and restarts it.
// Where there is no installer (everywhere but Windows) the web site's download
// page is opened instead.
#pragma once

#include <memory>

#include "platform/action_queue.h"

#include <cstddef>
#include <functional>
#include <string>

#include "platform/installer_job.h"

// Where the archive and its signature sit on the web site.
inline constexpr const char* UPDATE_ARCHIVE_PATH = "/downloads/Inkclash_Game.zip";
inline constexpr const char* UPDATE_SIGNATURE_SUFFIX = ".sig";
// The download gives up after this long without data.
inline constexpr long UPDATE_DOWNLOAD_STALL_MS = 45000;
// No real game archive comes near this; a bigger download is refused.
inline constexpr size_t MAX_UPDATE_ARCHIVE_BYTES = size_t{1} << 30;
// The folder inside the archive that holds the game, when there is one, and
// what the installed game is called. (The names in the temporary folder are
// in platform/installer_job.h.)
inline constexpr const char* UPDATE_TOP_FOLDER = "Inkclash(Game)";
inline constexpr const char* GAME_EXECUTABLE = "Inkclash(Game).exe";
inline constexpr const char* GAME_PROCESS_NAME = "Inkclash(Game)";

// The temporary folder: the TEMP environment variable, or "/tmp" when unset.
std::string update_temp_folder();

// What download_update left ready for the installer.
struct UpdateDownload {
    bool ok = false;
    std::string error;          // for the player, when not ok
    std::string archive_path;   // <temp>/inkclash_update.zip
    std::string unpack_folder;  // <temp>/inkclash_update
    std::string source_folder;  // unpack_folder, or its "Inkclash(Game)" folder when there is one
};

// Downloads the archive and its signature from the web site into
// `temp_folder`, checks the signature for `version` with the public key
// (base64), and unpacks the archive into a fresh "inkclash_update" folder. An
// archive that fails any check is deleted, never unpacked or run. Blocks for
// the whole download. Never throws.
UpdateDownload download_update(const std::string& website_url, const std::string& temp_folder,
                               const std::string& version, const std::string& public_key_base64,
                               long stall_timeout_ms = UPDATE_DOWNLOAD_STALL_MS);

// "Auto-installation failed: {error}\n\nPlease download manually from the website."
std::string update_failed_text(const std::string& error);

enum class AutoInstallOutcome {
    installer_started,  // the caller ends the game now (exit status 0)
    opened_website,     // no installer here: the download page was opened
    failed,             // the player has been told; play goes on
};

// Performs the automatic install of `latest_version` with the game's own
// settings. Blocks for the whole download.
AutoInstallOutcome run_auto_install(const std::string& latest_version);

// Runs run_auto_install on a background thread; `on_done` is put on `answers`
// with the outcome. Returns false when nothing started.
bool start_auto_install(std::shared_ptr<ActionQueue> answers, const std::string& latest_version,
                        std::function<void(AutoInstallOutcome)> on_done);
