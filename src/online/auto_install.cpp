/*
 * Fetches a signed game archive, checks it, unpacks it and passes the files to the system's
 * installer. start_auto_install runs run_auto_install in the background, which gets an
 * UpdateDownload from download_update and either starts the installer or tells the player why not.
 * Inside download_steps the order matters: the key is decoded before anything is fetched, and the
 * signature is checked before anything is unpacked. Failures on the way go through failed(), which
 * deletes the archive and the unpack folder.
 */
#include "online/auto_install.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <utility>

#include "online/release_signature.h"
#include "online/update_archive.h"
#include "platform/background.h"
#include "platform/http_client.h"
#include "platform/process_env.h"
#include "platform/settings.h"
#include "platform/system_shell.h"
#include "platform/utf8_path.h"

namespace fs = std::filesystem;

namespace {

// The signature is read into memory, unlike the archive, which goes to a file, so its answer gets
// a far smaller cap.
constexpr size_t MAX_SIGNATURE_FILE_BYTES = 1024;

// The paths appended later begin with a slash, so a base address ending in one would otherwise
// give a double slash.
std::string trim_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// A status wins over the error text: once an answer was received, r.error is not looked at.
std::string reason(const HttpResponse& r) {
    if (r.received) return "the web site answered with status " + std::to_string(r.status);
    return r.error.empty() ? std::string("no answer") : r.error;
}

// Both paths in d must be set before this is called, since they name what gets deleted. Deletion
// errors land in ec and are dropped, so the player sees the first cause and not a clean-up
// problem.
UpdateDownload failed(UpdateDownload d, const std::string& error) {
    std::error_code ec;
    fs::remove(utf8_path(d.archive_path), ec);
    fs::remove_all(utf8_path(d.unpack_folder), ec);
    d.ok = false;
    d.error = error;
    d.source_folder.clear();
    return d;
}

// Does the work of download_update and may throw; the caller turns an exception into a failed
// result.
UpdateDownload download_steps(const std::string& website_url, const std::string& temp_folder,
                              const std::string& version, const std::string& public_key_base64,
                              long stall_timeout_ms) {
    UpdateDownload d;
    const fs::path temp = utf8_path(temp_folder);
    d.archive_path = utf8_text(temp / UPDATE_ARCHIVE_FILE);
    d.unpack_folder = utf8_text(temp / UPDATE_UNPACK_FOLDER);

    // A build without a usable key can never accept an archive: do not fetch one.
    if (!decode_release_public_key(public_key_base64)) {
        // Going through failed() here also clears what an earlier attempt left in the temporary
        // folder.
        return failed(d, public_key_base64.empty() ? "this build has no release key to check updates with"
                                                   : "the release key of this build is not readable");
    }
    std::error_code ec;
    fs::remove_all(utf8_path(d.unpack_folder), ec);  // left from an earlier attempt; errors ignored
    fs::remove(utf8_path(d.archive_path), ec);

    const std::string base = trim_slashes(website_url);
    HttpRequest request;
    request.url = base + UPDATE_ARCHIVE_PATH;
    request.user_agent = "Mozilla/5.0";
    request.timeout_ms = 0;  // a big archive on a slow line may take long ...
    request.stall_timeout_ms = stall_timeout_ms;  // ... but never stall
    request.max_response_bytes = MAX_UPDATE_ARCHIVE_BYTES;
    const HttpResponse archive = http_download(request, d.archive_path);
    if (!archive.ok()) return failed(d, "the download failed (" + reason(archive) + ")");

    // The same request is reused, so the user agent and stall limit carry over. The total time,
    // unlimited for the archive, is now bounded by the stall value, 45 seconds by default, because
    // a signature is tiny.
    request.url = base + UPDATE_ARCHIVE_PATH + UPDATE_SIGNATURE_SUFFIX;
    request.timeout_ms = stall_timeout_ms;
    request.max_response_bytes = MAX_SIGNATURE_FILE_BYTES;
    const HttpResponse signature = http_request(request);
    if (!signature.ok()) return failed(d, "the update's signature could not be downloaded (" + reason(signature) + ")");

    std::string error;
    // The version is part of the check, so a signature made for another version does not pass. At
    // this point the unpack folder does not exist yet, and a refusal leaves nothing unpacked.
    if (!verify_release_signature(d.archive_path, version, signature.body, public_key_base64, &error)) {
        return failed(d, error);
    }

    // Only a folder made just now is used: nothing planted there beforehand
    // (a link, say) can receive the files.
    if (!fs::create_directory(utf8_path(d.unpack_folder), ec) || ec) {
        // create_directory returns false without an error when the folder already exists, so
        // leftovers that remove_all could not clear end the attempt here.
        return failed(d, "could not create the folder " + d.unpack_folder);
    }
    if (!extract_update_archive(d.archive_path, d.unpack_folder, &error)) return failed(d, error);

    const fs::path top = utf8_path(d.unpack_folder) / UPDATE_TOP_FOLDER;
    // symlink_status does not follow links, so a link bearing the top folder's name does not count
    // as a directory. In that case, or when the archive has no such folder, the unpack folder
    // itself is the source.
    d.source_folder = fs::is_directory(fs::symlink_status(top, ec)) ? utf8_text(top) : d.unpack_folder;
    d.ok = true;
    return d;
}

}  // namespace

std::string update_temp_folder() {
    const std::string temp = process_env::get("TEMP");
    return temp.empty() ? std::string("/tmp") : temp;
}

UpdateDownload download_update(const std::string& website_url, const std::string& temp_folder,
                               const std::string& version, const std::string& public_key_base64,
                               long stall_timeout_ms) {
    try {
        return download_steps(website_url, temp_folder, version, public_key_base64, stall_timeout_ms);
    } catch (const std::exception& e) {
        // The result built in download_steps is lost with the exception, so the two paths are
        // rebuilt the same way for failed() to delete.
        UpdateDownload d;
        d.archive_path = utf8_text(utf8_path(temp_folder) / UPDATE_ARCHIVE_FILE);
        d.unpack_folder = utf8_text(utf8_path(temp_folder) / UPDATE_UNPACK_FOLDER);
        return failed(d, e.what());
    }
}

std::string update_failed_text(const std::string& error) {
    return "Auto-installation failed: " + error + "\n\nPlease download manually from the website.";
}

AutoInstallOutcome run_auto_install(const std::string& latest_version) {
    const std::string website = settings::website_url();
    // Without an installer nothing is downloaded; the player is sent to the web site instead.
    if (!system_shell::has_update_installer()) {
        system_shell::open_in_browser(website);
        return AutoInstallOutcome::opened_website;
    }
    system_shell::show_message(system_shell::MessageKind::info, "Downloading Update",
                               "Downloading the new update in the background. The game will automatically "
                               "restart once complete.");
    const UpdateDownload d =
        download_update(website, update_temp_folder(), latest_version, settings::update_public_key());
    // Empty after a good download; the steps below fill it if the install cannot start, so one
    // message at the end serves both kinds of failure.
    std::string error = d.error;
    if (d.ok) {
        system_shell::InstallerJob job;
        job.source_folder = d.source_folder;
        job.game_folder = system_shell::executable_folder();
        job.archive_path = d.archive_path;
        job.unpack_folder = d.unpack_folder;
        job.executable = GAME_EXECUTABLE;
        job.process_name = GAME_PROCESS_NAME;
        job.game_pid = system_shell::current_process_id();
        job.version = latest_version;
        // Without a game folder the installer would have no place to put the files, so it is not
        // started.
        if (job.game_folder.empty()) {
            error = "the game's own folder could not be found";
        } else if (system_shell::start_update_installer(job, &error)) {
            std::printf("[Inkclash] The installer of update %s was started; the game ends now.\n", latest_version.c_str());
            // The archive and unpack folder stay on disk here, because the installer still has to
            // take the files from them.
            return AutoInstallOutcome::installer_started;
        }
        // Reached only when the download succeeded but the installer did not start; after a failed
        // download, failed() has already cleaned up.
        std::error_code ec;
        fs::remove(utf8_path(d.archive_path), ec);
        fs::remove_all(utf8_path(d.unpack_folder), ec);
    }
    std::printf("[Inkclash] The update %s was not installed: %s\n", latest_version.c_str(), error.c_str());
    system_shell::show_message(system_shell::MessageKind::error, "Update Failed", update_failed_text(error));
    return AutoInstallOutcome::failed;
}

bool start_auto_install(std::shared_ptr<ActionQueue> answers, const std::string& latest_version,
                        std::function<void(AutoInstallOutcome)> on_done) {
    return start_background_task("run_auto_install", [answers, latest_version, on_done = std::move(on_done)] {
        const AutoInstallOutcome outcome = run_auto_install(latest_version);
        // The outcome travels through the queue, so on_done runs where the queue is emptied and
        // not on this thread. The captured shared pointer keeps the queue alive through the whole
        // download.
        answers->put([on_done, outcome] {
            if (on_done) on_done(outcome);
        });
    });
}
