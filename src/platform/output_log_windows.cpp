// The log (the game's "inkclash.log") is beside the program, or in %TEMP%\Inkclash when the
// program's folder is not writable (an install under Program Files). Each run
// starts it anew; writes are unbuffered so a crash loses nothing.
#include "platform/output_log.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/process_env.h"
#include "platform/system_shell.h"
#include "platform/utf8_path.h"

namespace fs = std::filesystem;

namespace {

bool reopen_both(const fs::path& file) {
    // A failed freopen closes the stream, so try the file first.
    std::FILE* probe = _wfopen(file.c_str(), L"a");
    if (!probe) return false;
    std::fclose(probe);
    if (!_wfreopen(file.c_str(), L"w", stdout)) return false;
    _wfreopen(file.c_str(), L"a", stderr);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

}  // namespace

std::string route_output_to_log(const char* file_name) {
    std::vector<fs::path> folders;
    if (std::string exe = system_shell::executable_folder(); !exe.empty()) folders.push_back(utf8_path(exe));
    if (std::string temp = process_env::get("TEMP"); !temp.empty()) folders.push_back(utf8_path(temp) / "Inkclash");
    for (const fs::path& folder : folders) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        const fs::path file = folder / file_name;
        if (reopen_both(file)) return utf8_text(file);
    }
    return "";
}
