/*
 * Reads the environment through the C library and copies names and values into strings, so later
 * changes to the environment leave earlier results intact.
 */
#include "platform/process_env.h"

#include <unistd.h>

#include <cstdlib>

namespace process_env {

std::map<std::string, std::string> all() {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq == std::string::npos) continue;
        // The first '=' ends the name, so "A=B=C" gives "A" the value "B=C".
        env.emplace(kv.substr(0, eq), kv.substr(eq + 1));
    }
    return env;
}

std::string get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

void unset(const char* name) { ::unsetenv(name); }

bool is_secret(const std::string& name) {
    for (const std::string& s : secret_names()) {
        if (s == name) return true;
    }
    return false;
}

bool is_windows() { return false; }

}  // namespace process_env
