// The start-up question to the game's web site: is a newer version published?
// Reading version texts, fetching the platform's version file and comparing.
#pragma once

#include <memory>

#include "platform/action_queue.h"
#include "platform/http_client.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The whole numbers of a version text, compared element by element from the
// left (a prefix of a longer sequence is the smaller).
using VersionTuple = std::vector<std::uint64_t>;

// "1.0.52" -> (1, 0, 52), "v1.0.53" -> (1, 0, 53), "1.0.53-beta" -> (1, 0).
// Surrounding white space and leading "v"s are dropped, pieces that are not
// all decimal digits are skipped; nothing readable (or a piece too large for
// 64 bits) gives (0).
VersionTuple parse_version_tuple(std::string_view text);

// True when `fetched` reads as a greater sequence than `current`.
bool is_newer_version(std::string_view fetched, std::string_view current);

// The version file of this build: "/version_linux.txt" on Linux,
// "/version_pc.txt" on Windows and every other desktop system.
std::string version_file_path();

// The answer of one check.
struct UpdateCheckResult {
    bool update_available = false;
    std::string latest_version;  // the fetched text, trimmed; "" when nothing usable came
};

// The version file may take this long before the check gives up.
inline constexpr long UPDATE_CHECK_TIMEOUT_MS = 3000;

// Fetches the version file from the web site (verified HTTPS, or plain HTTP to
// this machine only; User-Agent "Mozilla/5.0") and compares it with
// `current_version`. Blocks for at most `timeout_ms`. Any failure (no answer,
// an error status, a body that is not short UTF-8 text) is an empty answer:
// no update. Never throws.
UpdateCheckResult check_for_updates(const std::string& website_url, const std::string& current_version,
                                    long timeout_ms = UPDATE_CHECK_TIMEOUT_MS);

// What the version file's answer announces, as check_for_updates reads it:
// an update when the body (at most 1 KiB of UTF-8, blanks around it dropped)
// names a greater version than `current_version`.
UpdateCheckResult read_version_answer(const HttpResponse& response, const std::string& current_version);
// The game's own check: the web site setting against GAME_VERSION; nothing
// at all on IS_MOBILE builds.
UpdateCheckResult check_for_updates();

// Runs the game's own check on a background thread so that nothing waits for
// the web site. When a newer version is announced, `on_newer` is put on
// `answers`, so the frame loop runs it. Returns false when no check started
// (IS_MOBILE, or no threads).
bool start_update_check(std::shared_ptr<ActionQueue> answers, std::function<void(const UpdateCheckResult&)> on_newer);

// The text of the "Update Available" box for `version` and the web site's host.
std::string update_dialog_text(const std::string& version, const std::string& host);

// What the player chose to do about an announced update.
enum class UpdateChoice {
    install,       // run the automatic install
    open_website,  // open the web site, then end the game (exit status 0)
    keep_playing,  // go on; the menu shows the banner
};

// What the game does with an announced update, on the frame loop (which has
// already noted the version for the menu banner): asks the player in the
// "Update Available" box where the system has boxes (Windows), or prints
// "[Inkclash] A new version (...) is available at <site>" and goes on.
// Nothing happens for a result without an update.
UpdateChoice announce_update(const UpdateCheckResult& result);
