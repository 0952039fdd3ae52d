/*
 * Works out the database paths from a map of environment variables and a description of the
 * platform. The rules sit in one function that touches neither the disk nor the real environment,
 * and the functions at the end gather the running program's values and pass them in. The main file
 * and the starter each get one path, while mirrors are added only where a base folder is known.
 */
#include "storage/db_location.h"

#include <SDL2/SDL.h>

#include <filesystem>

#include "platform/process_env.h"
#include "platform/program_values.h"
#include "platform/settings.h"

namespace fs = std::filesystem;

namespace {

// Turns a missing variable into an empty string, so one emptiness test covers both unset and
// empty.
std::string get(const Environment& env, const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
}

std::string join(const std::string& folder, const char* name) { return (fs::path(folder) / name).string(); }

std::string mirror_in(const std::string& base) { return (fs::path(base) / MIRROR_FOLDER_NAME / DB_FILE_NAME).string(); }

}  // namespace

// The main file has to stay at index 0, with the mirrors following in the order they were added.
std::vector<std::string> DbLocations::candidates() const {
    std::vector<std::string> all{DB_PATH};
    all.insert(all.end(), mirrors.begin(), mirrors.end());
    return all;
}

DbLocations locate_db(const Environment& env, const PlatformInfo& platform) {
    DbLocations loc;
    loc.is_mobile = platform.mobile_build || !get(env, ANDROID_SERVICE_VAR).empty();

    std::string home = get(env, platform.windows ? "USERPROFILE" : "HOME");
    if (home.empty()) home = get(env, "HOME");

    // An explicit data folder beats the platform rules. Without one, mobile tries the private
    // documents folder, then FILESDIR, then home, and desktop uses the program's folder.
    std::string folder = get(env, "INKCLASH_DATA_DIR");
    if (folder.empty()) {
        if (loc.is_mobile) {
            folder = get(env, "ANDROID_PRIVATE_DOCUMENTS_PATH");
            if (folder.empty()) folder = get(env, "FILESDIR");
            if (folder.empty()) folder = home;
        } else {
            folder = platform.program_dir;
        }
    }
    if (folder.empty()) folder = ".";
    loc.DB_PATH = join(folder, DB_FILE_NAME);
    // On desktop without a data folder override this is the same path as the main file.
    loc.starter_path = join(platform.program_dir.empty() ? "." : platform.program_dir, DB_FILE_NAME);

    // An empty variable counts as unset: "" + "/Inkclash" would point at the
    // file-system root or the working directory.
    if (std::string appdata = get(env, "APPDATA"); !appdata.empty()) loc.mirrors.push_back(mirror_in(appdata));
    if (std::string temp = get(env, "TEMP"); !temp.empty()) loc.mirrors.push_back(mirror_in(temp));

    std::string program_data = get(env, "ProgramData");
    if (program_data.empty()) {
        if (platform.windows) {
            program_data = "C:\\ProgramData";
        } else {
            // Elsewhere the machine-wide Windows folder does not exist; the
            // per-user data folder takes its place.
            program_data = get(env, "XDG_DATA_HOME");
            // With only HOME=/home/u set outside Windows, this gives the single mirror
            // /home/u/.local/share/Inkclash/inkclash.db. With no home either, no mirror is added
            // here.
            if (program_data.empty() && !home.empty()) program_data = (fs::path(home) / ".local" / "share").string();
        }
    }
    if (!program_data.empty()) loc.mirrors.push_back(mirror_in(program_data));
    return loc;
}

Environment process_environment() { return process_env::all(); }

PlatformInfo this_platform() {
    PlatformInfo p;
    p.mobile_build = IS_MOBILE;
    p.windows = process_env::is_windows();
    // SDL returns null when it can't tell the folder, which leads to "." below; otherwise the
    // string belongs to the caller and must go back through SDL_free.
    if (char* base = SDL_GetBasePath()) {
        p.program_dir = base;
        SDL_free(base);
        // Strips trailing separators, so "/opt/game/" becomes "/opt/game". The length test keeps a
        // lone "/" from becoming empty.
        while (p.program_dir.size() > 1 && (p.program_dir.back() == '/' || p.program_dir.back() == '\\')) {
            p.program_dir.pop_back();
        }
    }
    if (p.program_dir.empty()) p.program_dir = ".";
    return p;
}

DbLocations current_db_locations() {
    Environment env = process_environment();
    // Replaces whatever the environment held under this name, in the local map only. An empty
    // value falls through to the platform rules.
    env["INKCLASH_DATA_DIR"] = settings::data_dir();
    return locate_db(env, this_platform());
}
