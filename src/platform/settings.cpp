/*
 * Answers each setting from an environment variable or, when that is unset or empty, from a
 * built-in default. Values are looked up again on each call. The exception is the image token:
 * hold_secrets copies it into held_token before removing it from the environment, and
 * image_service_token then answers from the copy.
 */
#include "platform/settings.h"

#include "platform/process_env.h"

#include <optional>

#ifndef INKCLASH_UPDATE_PUBLIC_KEY
#define INKCLASH_UPDATE_PUBLIC_KEY ""
#endif

namespace {
std::string env_or(const char* name, const char* fallback) {
    std::string v = process_env::get(name);
    return v.empty() ? std::string(fallback) : v;
}

// The image token once hold_secrets() has taken it out of the environment:
// a process-wide value, written once at start-up and read-only afterwards.
std::optional<std::string>& held_token() {
    static std::optional<std::string> token;
    return token;
}
}  // namespace

namespace settings {

std::string data_dir() { return env_or("INKCLASH_DATA_DIR", ""); }
std::string lobby_url() { return env_or("INKCLASH_LOBBY_URL", "https://lobby.inkclash.net/lobby"); }
std::string website_url() { return env_or("INKCLASH_WEBSITE_URL", "https://inkclash.net"); }
std::string relay_url() {
#ifdef __EMSCRIPTEN__
    // The page reaches the relay over its WebSocket port.
    return env_or("INKCLASH_RELAY_URL", "wss://relay.inkclash.net:8769/relay");
#else
    return env_or("INKCLASH_RELAY_URL", "tcp://relay.inkclash.net:8768");
#endif
}
std::string pubsub_url() { return env_or("INKCLASH_PUBSUB_URL", "https://ntfy.sh"); }
std::string image_service_url() { return env_or("GITHUB_MODELS_URL", "https://models.github.ai/inference"); }
// A held token counts even when it is empty, so after hold_secrets the environment is not
// consulted here again.
std::string image_service_token() { return held_token() ? *held_token() : env_or("GITHUB_TOKEN", ""); }

void hold_secrets() {
    // The copy must come before the loop below unsets the variable; the check keeps a second call
    // from replacing the token with the value of a variable already removed.
    if (!held_token()) held_token() = process_env::get("GITHUB_TOKEN");
    for (const std::string& name : process_env::secret_names()) process_env::unset(name.c_str());
}
std::string support_contact() { return env_or("INKCLASH_SUPPORT_CONTACT", "support@inkclash.net"); }
std::string probe_address() { return env_or("INKCLASH_PROBE_ADDRESS", "8.8.8.8"); }
std::string ca_file() { return env_or("INKCLASH_CA_FILE", ""); }
std::string update_public_key() { return env_or("INKCLASH_UPDATE_PUBLIC_KEY", INKCLASH_UPDATE_PUBLIC_KEY); }
int session_port(int fallback) {
    const std::string v = process_env::get("INKCLASH_NET_PORT");
    // At most five characters keep std::stoi in range, and digits alone rule out signs and blanks;
    // "70000" passes here and is refused by the range check below.
    if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos) return fallback;
    const int port = std::stoi(v);
    return port >= 1 && port <= 65535 ? port : fallback;
}
bool dev_console_enabled() { return env_or("INKCLASH_DEV_CONSOLE", "0") == "1"; }

}  // namespace settings
