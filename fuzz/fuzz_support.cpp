/*
 * Keeps one map from name to folder, so the first request for a name creates a folder and later
 * ones return the same path.
 */
#include "fuzz_support.h"

#include <cstdlib>
#include <map>
#include <system_error>

namespace fuzz_support {

namespace {

// Owns the folders; removes them when the program ends normally.
struct ScratchFolders {
    std::map<std::string, std::filesystem::path> made;
    ~ScratchFolders() {
        for (const auto& [name, path] : made) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};

}  // namespace

const std::filesystem::path& scratch_folder(const std::string& name) {
    static ScratchFolders folders;
    auto it = folders.made.find(name);
    if (it != folders.made.end()) return it->second;
    std::string pattern = (std::filesystem::temp_directory_path() / ("inkclash-fuzz-" + name + "-XXXXXX")).string();
    // mkdtemp replaces the X's inside this string's buffer, so pattern then holds the real path.
    if (!mkdtemp(pattern.data())) std::abort();
    // Map nodes stay put, so references returned earlier survive later insertions.
    return folders.made.emplace(name, std::filesystem::path(pattern)).first->second;
}

}  // namespace fuzz_support
