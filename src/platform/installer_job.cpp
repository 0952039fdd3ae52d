/*
 * Passes an install job to the installer process through environment variables and checks it on
 * arrival. installer_job_variables() turns the job into name and value pairs;
 * installer_job_from_environment() reads the same names back and returns a job only when every
 * check passes. Both use the constants below, so a field added to one function has to be added to
 * the other.
 */
#include "platform/installer_job.h"

#include <cstdlib>

#include "platform/process_env.h"
#include "platform/utf8_path.h"

namespace system_shell {

namespace {

constexpr const char* SOURCE = "INKCLASH_UPDATE_SOURCE";
constexpr const char* GAME_FOLDER = "INKCLASH_UPDATE_GAME_FOLDER";
constexpr const char* ARCHIVE = "INKCLASH_UPDATE_ARCHIVE";
constexpr const char* UNPACK = "INKCLASH_UPDATE_UNPACK";
constexpr const char* EXECUTABLE = "INKCLASH_UPDATE_EXECUTABLE";
constexpr const char* PROCESS = "INKCLASH_UPDATE_PROCESS";
constexpr const char* PID = "INKCLASH_UPDATE_PID";
constexpr const char* VERSION = "INKCLASH_UPDATE_VERSION";

// A version as the web site writes one: "v1.0.53" or "1.0.53", short.
bool is_version_text(const std::string& s) {
    if (s.empty() || s.size() > 32) return false;
    // A leading v is skipped: "v1.0.53" is checked from index 1, and "v" alone is refused because
    // nothing follows it.
    const size_t start = s[0] == 'v' || s[0] == 'V' ? 1 : 0;
    if (start >= s.size()) return false;
    for (size_t i = start; i < s.size(); ++i) {
        if (!(s[i] == '.' || (s[i] >= '0' && s[i] <= '9'))) return false;
    }
    return true;
}

bool is_plain_name(const std::string& s) {
    // The explicit length 4 keeps the NUL in the search set; built from the literal alone, the
    // string would stop after the colon and a name holding a NUL would pass.
    return !s.empty() && s != "." && s != ".." && s.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> installer_job_variables(const InstallerJob& job) {
    return {
        {SOURCE, job.source_folder},     {GAME_FOLDER, job.game_folder}, {ARCHIVE, job.archive_path},
        {UNPACK, job.unpack_folder},     {EXECUTABLE, job.executable},   {PROCESS, job.process_name},
        {PID, std::to_string(job.game_pid)}, {VERSION, job.version},
    };
}

std::optional<InstallerJob> installer_job_from_environment(std::string* error) {
    auto refuse = [error](const std::string& why) -> std::optional<InstallerJob> {
        if (error) *error = why;
        return std::nullopt;
    };
    InstallerJob job;
    job.source_folder = process_env::get(SOURCE);
    job.game_folder = process_env::get(GAME_FOLDER);
    job.archive_path = process_env::get(ARCHIVE);
    job.unpack_folder = process_env::get(UNPACK);
    job.executable = process_env::get(EXECUTABLE);
    job.process_name = process_env::get(PROCESS);
    const std::string pid = process_env::get(PID);
    job.version = process_env::get(VERSION);

    const std::pair<const char*, const std::string*> paths[] = {
        {SOURCE, &job.source_folder}, {GAME_FOLDER, &job.game_folder},
        {ARCHIVE, &job.archive_path}, {UNPACK, &job.unpack_folder}};
    // The pairs point into job, so the loop tests the stored values and can name the offending
    // variable; the first bad path ends the read.
    for (const auto& [name, value] : paths) {
        if (value->empty() || value->find('\0') != std::string::npos || !utf8_path(*value).is_absolute()) {
            return refuse(std::string(name) + " is not an absolute path");
        }
    }
    if (!is_plain_name(job.executable)) return refuse(std::string(EXECUTABLE) + " is not a file name");
    if (!is_plain_name(job.process_name)) return refuse(std::string(PROCESS) + " is not a process name");
    if (utf8_path(job.archive_path).filename() != UPDATE_ARCHIVE_FILE) return refuse(std::string(ARCHIVE) + " is not the update archive");
    if (utf8_path(job.unpack_folder).filename() != UPDATE_UNPACK_FOLDER) return refuse(std::string(UNPACK) + " is not the update folder");
    char* end = nullptr;
    const long long value = pid.empty() ? 0 : std::strtoll(pid.c_str(), &end, 10);
    // The empty test comes first because end is still null then. Otherwise end marks the first
    // character not read, so "123x" fails on the x. The upper bound keeps the value within a
    // 32-bit long for the cast below, and also refuses numbers too large for strtoll, which
    // returns its maximum for them.
    if (pid.empty() || *end != '\0' || value <= 0 || value > 0x7fffffffLL) return refuse(std::string(PID) + " is not a process id");
    job.game_pid = static_cast<long>(value);
    // Optional (an older game names none), but only ever shown as a version.
    if (!job.version.empty() && !is_version_text(job.version)) return refuse(std::string(VERSION) + " is not a version");
    return job;
}

}  // namespace system_shell
