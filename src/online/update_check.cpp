/*
 * Asks the web site for this platform's version file and judges whether it names a newer version.
 * start_update_check runs the no-argument check on a background thread; that one fetches through
 * the overload with arguments, and read_version_answer validates and compares the body. Failures
 * on this path end in a default UpdateCheckResult, so a caller need only test update_available. A
 * newer version travels through the ActionQueue to whichever thread drains it, and announce_update
 * turns a result into the player's choice.
 */
#include "online/update_check.h"

#include <cstdio>
#include <exception>
#include <limits>
#include <utility>

#include "online/game_version.h"
#include "platform/background.h"
#include "platform/http_client.h"
#include "platform/program_values.h"
#include "platform/settings.h"
#include "platform/system_shell.h"

namespace {

// A version file is one short line; anything longer is not one.
constexpr size_t MAX_VERSION_FILE_BYTES = 1024;

bool is_version_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_version_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_version_space(s.back())) s.remove_suffix(1);
    return s;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool version_text_is_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses a code point written in more bytes than it needs: C0 AF decodes to 0x2F, which
        // is below 0x80 and so fits in one byte.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

}  // namespace

VersionTuple parse_version_tuple(std::string_view text) {
    std::string_view s = trim(text);
    while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    VersionTuple out;
    while (true) {
        const size_t dot = s.find('.');
        // Without a further dot the count is npos and the piece is the whole rest. A skipped piece
        // leaves no gap: "1.beta.3" splits into "1", "beta" and "3" and gives (1, 3).
        const std::string_view piece = s.substr(0, dot);
        bool digits = !piece.empty();
        std::uint64_t value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            const auto d = static_cast<std::uint64_t>(c - '0');
            // Tests before multiplying, since unsigned overflow would wrap silently. With a
            // maximum of 255, value 25 and digit 6 give (255 - 6) / 10 = 24, so 25 is refused;
            // digit 5 gives 25 and passes as 255.
            if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return {0};
            value = value * 10 + d;
        }
        if (digits) out.push_back(value);
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    if (out.empty()) return {0};
    return out;
}

// Numbers, not text, are compared, so 1.0.10 beats 1.0.9. Unreadable text parses to (0), the
// lowest result there is, and so never counts as newer.
bool is_newer_version(std::string_view fetched, std::string_view current) {
    // std::vector compares lexicographically, which is the rule wanted here.
    return parse_version_tuple(fetched) > parse_version_tuple(current);
}

std::string version_file_path() { return IS_LINUX ? "/version_linux.txt" : "/version_pc.txt"; }

UpdateCheckResult check_for_updates(const std::string& website_url, const std::string& current_version,
                                    long timeout_ms) {
    UpdateCheckResult result;
    try {
        std::string base = website_url;
        while (!base.empty() && base.back() == '/') base.pop_back();
        HttpRequest request;
        request.url = base + version_file_path();
        request.user_agent = "Mozilla/5.0";
        request.timeout_ms = timeout_ms;
        request.max_response_bytes = MAX_VERSION_FILE_BYTES;
        result = read_version_answer(http_request(request), current_version);
    } catch (const std::exception&) {
        // A failed check only means no banner.
    }
    return result;
}

UpdateCheckResult read_version_answer(const HttpResponse& response, const std::string& current_version) {
    UpdateCheckResult result;
    if (!response.ok() || response.body.size() > MAX_VERSION_FILE_BYTES || !version_text_is_utf8(response.body)) {
        return result;
    }
    const std::string_view fetched = trim(response.body);
    if (fetched.empty()) return result;
    // latest_version is filled only for a newer version; the copy is needed because fetched points
    // into the response body.
    if (is_newer_version(fetched, current_version)) {
        result.update_available = true;
        result.latest_version = std::string(fetched);
    }
    return result;
}

UpdateCheckResult check_for_updates() {
    if (IS_MOBILE) return {};
    return check_for_updates(settings::website_url(), GAME_VERSION);
}

bool start_update_check(std::shared_ptr<ActionQueue> answers, std::function<void(const UpdateCheckResult&)> on_newer) {
    if (IS_MOBILE) return false;
    // The thread is detached, so it holds its own share of the queue and its own callback; the
    // queued action copies both callback and result, because it may run after this task has ended.
    return start_background_task("check_for_updates", [answers, on_newer = std::move(on_newer)] {
        UpdateCheckResult result = check_for_updates();
        if (!result.update_available) return;
        answers->put([on_newer, result] {
            if (on_newer) on_newer(result);
        });
    });
}

std::string update_dialog_text(const std::string& version, const std::string& host) {
    return "A new update (" + version + ") is available for Inkclash!\n\n"
           "- Click YES to Auto-Install and restart the game.\n"
           "- Click NO to open " + host + " for manual download.\n"
           "- Click CANCEL to skip and play the current version.";
}

UpdateChoice announce_update(const UpdateCheckResult& result) {
    if (!result.update_available) return UpdateChoice::keep_playing;
    const std::string website = settings::website_url();
    switch (system_shell::ask_yes_no_cancel("Update Available",
                                            update_dialog_text(result.latest_version, url_host(website)))) {
        case system_shell::DialogAnswer::yes:
            return UpdateChoice::install;
        case system_shell::DialogAnswer::no:
            return UpdateChoice::open_website;
        case system_shell::DialogAnswer::cancel:
            return UpdateChoice::keep_playing;
        // Without a dialog box the news goes to the console instead, and the game carries on.
        case system_shell::DialogAnswer::unavailable:
            break;
    }
    std::printf("[Inkclash] A new version (%s) is available at %s\n", result.latest_version.c_str(),
                website.c_str());
    std::fflush(stdout);
    return UpdateChoice::keep_playing;
}
