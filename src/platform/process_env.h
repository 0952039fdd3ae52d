// The running program's environment variables and which kind of system it
// runs on. One implementation per platform (process_env_posix.cpp,
// process_env_windows.cpp); values are UTF-8 text on every system.
#pragma once

#include <map>
#include <string>

namespace process_env {

// Every variable by name. On Windows, where names are case-insensitive, the
// well-known folder variables are also listed under their usual spelling
// ("APPDATA", "TEMP", "ProgramData", "USERPROFILE") whatever case they came in.
std::map<std::string, std::string> all();

// One variable; "" when it is unset.
std::string get(const char* name);

// True in the Windows build.
bool is_windows();

}  // namespace process_env
