// Where the database file, its mirror copies and the bundled starter database
// live. The rules depend only on the environment variables and the platform, so
// they are one pure function; the program applies it to its own environment.
#pragma once

#include <map>
#include <string>
#include <vector>

// Environment variables by name.
using Environment = std::map<std::string, std::string>;

// What the build and the running program are.
struct PlatformInfo {
    bool mobile_build = false;  // Android or the browser build
    bool windows = false;
    std::string program_dir;    // folder that holds the program
};

struct DbLocations {
    // The main database file.
    std::string DB_PATH;
    // Mirror copies in candidate order (per-user data, temporary, program data);
    // only those whose folder is known.
    std::vector<std::string> mirrors;
    // A ready database shipped with a mobile package, used when no main file exists.
    std::string starter_path;
    // Android, browser, or an Android background-service process.
    bool is_mobile = false;
    // The main file first, then the mirrors: the start-up candidate list.
    std::vector<std::string> candidates() const;
};

inline constexpr const char* DB_FILE_NAME = "inkclash.db";
inline constexpr const char* MIRROR_FOLDER_NAME = "Inkclash";
// Set by our Android launcher in a background-service process.
inline constexpr const char* ANDROID_SERVICE_VAR = "INKCLASH_ANDROID_SERVICE";

// The locations for this environment and platform. An unset and an empty
// variable mean the same. INKCLASH_DATA_DIR, when given, is the folder of the
// main file on every platform.
DbLocations locate_db(const Environment& env, const PlatformInfo& platform);

// The running program's environment variables.
Environment process_environment();
// The running program's platform.
PlatformInfo this_platform();
// locate_db for the running program (reads the environment at each call).
DbLocations current_db_locations();
