// The log is "inkclash.log" beside the program, or in %TEMP%\Inkclash when the
// program's folder is not writable (an install under Program Files). Each run
// starts it anew; writes are unbuffered so a crash loses nothing.
#include "platform/output_log.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/process_env.h"
#include "platform/system_shell.h"

namespace fs = std::filesystem;

namespace {

bool reopen_both(const fs::path& file) {
    // A failed freopen closes the stream, so try the file first.
    std::FILE* probe = std::fopen(file.string().c_str(), "a");
    if (!probe) return false;
    std::fclose(probe);
    if (!std::freopen(file.string().c_str(), "w", stdout)) return false;
    std::freopen(file.string().c_str(), "a", stderr);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

}  // namespace

std::string route_output_to_log() {
    std::vector<fs::path> folders;
    if (std::string exe = system_shell::executable_folder(); !exe.empty()) folders.push_back(fs::path(exe));
    if (std::string temp = process_env::get("TEMP"); !temp.empty()) folders.push_back(fs::path(temp) / "Inkclash");
    for (const fs::path& folder : folders) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        const fs::path file = folder / "inkclash.log";
        if (reopen_both(file)) return file.string();
    }
    return "";
}
