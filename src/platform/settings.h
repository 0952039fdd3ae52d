// Deployment settings: compiled defaults that an environment variable of the
// same meaning overrides. Read at each call, so a test can change them.
#pragma once

#include <string>

namespace settings {

// Folder of the main database file ("" = the platform's usual place). INKCLASH_DATA_DIR
std::string data_dir();
// Lobby server endpoint. INKCLASH_LOBBY_URL
std::string lobby_url();
// Web site base URL (version files, update archive). INKCLASH_WEBSITE_URL
std::string website_url();
// The relay players meet through when the direct way fails: tcp://HOST:PORT
// ("" or "off" = none); in the page, where it is the only way, its WebSocket
// address ws://HOST:PORT/relay or wss://... (the page's ?relay= sets it).
// INKCLASH_RELAY_URL
std::string relay_url();
// Publish/subscribe base URL for matchmaking. INKCLASH_PUBSUB_URL
std::string pubsub_url();
// Image service base URL. GITHUB_MODELS_URL
std::string image_service_url();
// Image service token: a secret, never logged, shown or stored. GITHUB_TOKEN
std::string image_service_token();
// Takes the secrets out of the process's environment, keeping them in memory
// for the settings above, so no program the game starts (a browser, the update
// installer, the restarted game) ever sees them. Called once at start-up,
// before any other thread runs.
void hold_secrets();
// Contact shown when AI tries run out. INKCLASH_SUPPORT_CONTACT
std::string support_contact();
// Public IPv4 address used to find the local address (nothing is sent). INKCLASH_PROBE_ADDRESS
std::string probe_address();
// Extra trusted CA certificates (PEM file) for HTTPS; "" = none. INKCLASH_CA_FILE
std::string ca_file();
// Public key that signs update archives: the 32 raw bytes of an Ed25519 key in
// base64, as scripts/sign-release.sh prints it. The default is compiled in
// (CMake INKCLASH_UPDATE_PUBLIC_KEY); "" = no key, so no update is ever
// installed. INKCLASH_UPDATE_PUBLIC_KEY
std::string update_public_key();
// The port of two-player sessions: the one a host listens on and a guest
// connects to (a whole number 1..65535; anything else keeps `fallback`). INKCLASH_NET_PORT
int session_port(int fallback);
// Whether the developer console listens ("1" = on). INKCLASH_DEV_CONSOLE
bool dev_console_enabled();

}  // namespace settings
