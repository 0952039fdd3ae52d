/*
 * Replaces the game's files with an unpacked new version and starts the game again.
 * run_installer_process reads the job from the environment and hands it to run_update_installer,
 * which waits, stops, copies, restarts and cleans up in that order, gathering the outcome in one
 * InstallerReport. The folder holding the archive links one run to the next: a partial install
 * leaves its note there, and take_partial_update_notice, given that folder, turns it into a
 * message.
 */
#include "online/update_installer.h"

#include <fstream>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <thread>

#include "platform/output_log.h"
#include "platform/system_shell.h"
#include "platform/utf8_path.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* INSTALLER_LOG_FILE = "inkclash_installer.log";

// Installer copies of earlier installs (each one's own file cannot be removed
// while it runs), never the running one.
void remove_earlier_installers(const fs::path& temp, const fs::path& own) {
    std::error_code ec;
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8_text(it->path().filename());
        if (name.rfind(INSTALLER_FILE_PREFIX, 0) != 0 || name.size() < 5 || name.substr(name.size() - 4) != ".exe") {
            continue;
        }
        std::error_code same_ec;
        if (!own.empty() && fs::equivalent(it->path(), own, same_ec)) continue;
        std::error_code rm;
        fs::remove(it->path(), rm);  // one still running cannot go: left for next time
    }
}

// Blocks while it retries: 20 attempts have 19 pauses of 250 ms between them, so a file that stays
// locked costs about 4.75 s before the error is filled in. The error pointer must not be null.
bool copy_one_file(const fs::path& from, const fs::path& to, const InstallerProcesses& p, std::string* error) {
    std::error_code ec;
    for (int attempt = 1;; ++attempt) {
        if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return true;
        if (attempt >= INSTALLER_COPY_ATTEMPTS) break;
        p.sleep(INSTALLER_COPY_RETRY_MS);
    }
    *error = "could not copy " + utf8_text(to) + ": " + ec.message();
    return false;
}

// Everything inside `source` into `target`, folders made as needed, files
// overwritten. Goes on past a file it cannot write, so one locked file does
// not leave the rest of the game old.
void copy_tree(const fs::path& source, const fs::path& target, const InstallerProcesses& p, InstallerReport& report) {
    std::error_code ec;
    bool all = true;
    fs::recursive_directory_iterator it(source, ec), end;
    if (ec) {
        report.problems.push_back("could not read " + utf8_text(source) + ": " + ec.message());
        // Returning here leaves all_copied at its default false, so an unreadable source counts as
        // a partial install.
        return;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            report.problems.push_back("could not read " + utf8_text(source) + ": " + ec.message());
            all = false;
            break;
        }
        // For source "new" and entry "new/data/a.png" this gives "data/a.png", which is then
        // placed under target.
        const fs::path rel = it->path().lexically_relative(source);
        const fs::path to = target / rel;
        // The link itself is examined, not what it points to, so a link ends in the last branch
        // and is reported instead of copied.
        const fs::file_status st = it->symlink_status(ec);
        if (fs::is_directory(st)) {
            std::error_code made;
            // A folder is visited before its contents, so it exists by the time its files are
            // copied; one already there is no error.
            fs::create_directories(to, made);
            if (made) {
                report.problems.push_back("could not create " + utf8_text(to) + ": " + made.message());
                all = false;
            }
        } else if (fs::is_regular_file(st)) {
            std::string error;
            if (copy_one_file(it->path(), to, p, &error)) {
                ++report.files_copied;
            } else {
                report.problems.push_back(error);
                all = false;
            }
        } else {
            // The unpacker makes only folders and files; anything else is not ours.
            report.problems.push_back("skipped " + utf8_text(rel) + ": not a plain file");
            all = false;
        }
    }
    report.all_copied = all;
}

}  // namespace

InstallerProcesses system_installer_processes() {
    InstallerProcesses p;
    p.wait_for_end = system_shell::wait_for_process_end;
    p.stop_named = system_shell::stop_processes_named;
    p.start = system_shell::start_program;
    p.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return p;
}

InstallerReport run_update_installer(const system_shell::InstallerJob& job, const std::string& own_program,
                                     const InstallerProcesses& processes) {
    InstallerReport report;
    try {
        // A timeout is only noted: the install goes on, and stop_named is tried next on copies
        // still running.
        if (!processes.wait_for_end(job.game_pid, INSTALLER_GAME_EXIT_WAIT_MS)) {
            report.problems.push_back("the game (process " + std::to_string(job.game_pid) +
                                      ") did not end in time");
        }
        const fs::path archive = utf8_path(job.archive_path);
        remove_earlier_installers(archive.parent_path(), utf8_path(own_program));
        // Must precede the copy, as Windows does not let a running program's file be overwritten.
        // The pause is skipped when nothing was stopped.
        if (processes.stop_named(job.process_name) > 0) processes.sleep(INSTALLER_AFTER_STOP_MS);

        copy_tree(utf8_path(job.source_folder), utf8_path(job.game_folder), processes, report);
        processes.sleep(INSTALLER_BEFORE_START_MS);

        const fs::path program = utf8_path(job.game_folder) / utf8_path(job.executable);
        std::string error;
        report.game_started = processes.start(utf8_text(program), job.game_folder, &error);
        if (!report.game_started) report.problems.push_back(error);
    } catch (const std::exception& e) {
        report.problems.push_back(e.what());
    }
    std::error_code ec;
    // Outside the try block, so the clean-up also follows an exception. If that came before the
    // copy had finished, all_copied is still false and the note is written.
    fs::remove_all(utf8_path(job.unpack_folder), ec);
    if (report.all_copied) {
        fs::remove(utf8_path(job.archive_path), ec);
    } else {
        // The game folder now mixes two versions: the next start says so.
        const fs::path note = utf8_path(job.archive_path).parent_path() / PARTIAL_UPDATE_NOTE;
        std::ofstream out(note, std::ios::binary | std::ios::trunc);
        out << job.version;
        if (!out) report.problems.push_back("could not leave the note of a partial install");
    }
    return report;
}

std::optional<std::string> take_partial_update_notice(const std::string& temp, const std::string& website) {
    const fs::path note = utf8_path(temp) / PARTIAL_UPDATE_NOTE;
    std::error_code ec;
    if (!fs::is_regular_file(note, ec)) return std::nullopt;
    std::string version;
    {
        // The inner block closes the file before the removal below, which Windows would refuse
        // while this stream holds it open.
        std::ifstream in(note, std::ios::binary);
        // At most 63 bytes are read, still above the 32 allowed below, so an over-long note is
        // seen as too long and not cut to fit.
        char buf[64] = {};
        in.read(buf, sizeof buf - 1);
        version.assign(buf, static_cast<size_t>(in.gcount()));
    }
    fs::remove(note, ec);
    // The note is ours, but anything could have written that folder: only a
    // version's characters are shown.
    const bool plain = !version.empty() && version.size() <= 32 &&
                       version.find_first_not_of("vV0123456789.") == std::string::npos;
    // "1.0.53" is named in the message; "1.0.53-beta" holds other characters and gives "The last
    // update".
    const std::string which = plain ? "The update to " + version : "The last update";
    return which + " was only partly installed: some of the game's files could not be replaced. "
                   "Please download it from the website: " + website;
}

void remove_installer_leftovers(const std::string& temp) { remove_earlier_installers(utf8_path(temp), fs::path()); }

int run_installer_process() {
    route_output_to_log(INSTALLER_LOG_FILE);
    std::string error;
    const auto job = system_shell::installer_job_from_environment(&error);
    if (!job) {
        std::printf("[Inkclash installer] nothing to install: %s\n", error.c_str());
        return 2;
    }
    std::printf("[Inkclash installer] installing %s into %s\n", job->source_folder.c_str(), job->game_folder.c_str());
    const InstallerReport r =
        run_update_installer(*job, system_shell::executable_path(), system_installer_processes());
    for (const std::string& problem : r.problems) std::printf("[Inkclash installer] %s\n", problem.c_str());
    std::printf("[Inkclash installer] %d files copied%s; the game %s\n", r.files_copied,
                r.all_copied ? "" : " (not all)", r.game_started ? "was started" : "did not start");
    // 0 needs both a full copy and a started game; 1 means either failed, and 2 above that there
    // was no job.
    return r.all_copied && r.game_started ? 0 : 1;
}
