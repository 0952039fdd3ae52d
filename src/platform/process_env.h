// The running program's environment variables and which kind of system it
// runs on. One implementation per platform (process_env_posix.cpp,
// process_env_windows.cpp); values are UTF-8 text on every system.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace process_env {

// Variables that hold secrets: programs the game starts never get them.
inline const std::vector<std::string>& secret_names() {
    static const std::vector<std::string> names{"GITHUB_TOKEN", "INKCLASH_IMAGES_TOKEN"};
    return names;
}
// Whether `name` is one of them (case-insensitively on Windows, as names are there).
bool is_secret(const std::string& name);

// Every variable by name. On Windows, where names are case-insensitive, the
// well-known folder variables are also listed under their usual spelling
// ("APPDATA", "TEMP", "ProgramData", "USERPROFILE") whatever case they came in.
std::map<std::string, std::string> all();

// One variable; "" when it is unset.
std::string get(const char* name);
// Removes one variable from this process's environment (and so from that of
// every program it starts afterwards). Call only while no other thread reads
// the environment (at start-up).
void unset(const char* name);

// True in the Windows build.
bool is_windows();

}  // namespace process_env
