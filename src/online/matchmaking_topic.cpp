/*
 * Builds the read and publish requests for the topic, and turns the text of a read into a list of
 * hosts that can be tried. The blocking calls and the start_ calls share the same two request
 * builders, so both ways send identical requests. An answer passes through hosts_in_read(), which
 * separates a failed read from an empty one, and then parse_announced_hosts(), which filters line
 * by line and sorts. distinct_hosts() is a separate step for the caller and relies on that order.
 * No state is kept between calls.
 */
#include "online/matchmaking_topic.h"

#include "net/relay_link.h"

#include <set>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "online/json_limits.h"
#include "platform/http_client.h"
#include "platform/http_pending.h"
#include "platform/settings.h"

namespace {

// A read holds at most a few hundred short lines; anything far beyond is not
// an answer we want to keep in memory.
constexpr size_t kMaxReadBytes = 512 * 1024;
// Checked before parsing, so a line nested deeper than this never reaches the JSON parser.
constexpr int kMaxLineDepth = 4;

std::string topic_url() { return settings::pubsub_url() + "/" + MATCHMAKING_TOPIC; }

HttpRequest read_request() {
    HttpRequest req;
    req.url = topic_url() + "/json?poll=1&since=" + MATCHMAKING_READ_WINDOW;
    req.timeout_ms = MATCHMAKING_TOPIC_TIMEOUT_MS;
    // A topic flooded with messages is read up to the cap: its newest lines,
    // which are the ones worth trying (a line cut at the front does not parse
    // and is skipped).
    req.max_response_bytes = kMaxReadBytes;
    req.keep_tail = true;
    return req;
}

HttpRequest publish_request(const std::string& text) {
    HttpRequest req;
    req.method = "POST";
    req.url = topic_url();
    req.body = text;
    req.timeout_ms = MATCHMAKING_TOPIC_TIMEOUT_MS;
    req.max_response_bytes = 64 * 1024;
    return req;
}

std::string_view trim_line(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Empty parts are kept: "Ann::pvp:ROOM" gives four parts with the second empty, and empty text
// gives one empty part. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_colons(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(':', start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// The cast to unsigned matters: where char is signed, the bytes of non-ASCII letters would be
// negative and count as control characters.
bool plausible_name(std::string_view name) {
    if (name.empty() || name.size() > MAX_ANNOUNCED_NAME_BYTES) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// The range is checked before the cast because converting a double that does not fit in long long
// is undefined. A rejected time becomes 0, which sorts the host last but keeps it.
long long message_time(const nlohmann::json& line) {
    const auto it = line.find("time");
    if (it == line.end() || !it->is_number()) return 0;
    const double t = it->get<double>();
    if (!std::isfinite(t) || t < 0 || t > 1e15) return 0;
    return static_cast<long long>(t);
}

}  // namespace

std::string announcement_text(const std::string& name, const std::string& code, const std::string& room) {
    return name + ":" + code + ":pvp" + (room.empty() ? "" : ":" + room);
}

bool plausible_host_code(std::string_view code) {
    if (code.empty() || code.size() > 7) return false;
    uint64_t value = 0;
    for (char c : code) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'Z') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'z') {
            digit = c - 'a' + 10;
        } else {
            return false;
        }
        // Seven digits reach at most 78364164095, so the 64-bit sum cannot overflow before the
        // check below.
        value = value * 36 + static_cast<uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFull) return false;
    const unsigned first = static_cast<unsigned>(value >> 24);
    if (first == 0) return false;      // "this network", 0.0.0.0 among it
    if (first >= 224) return false;    // multicast, reserved and broadcast
    return true;
}

std::vector<AnnouncedHost> parse_announced_hosts(std::string_view body, const std::atomic<bool>* cancel) {
    std::vector<AnnouncedHost> hosts;
    std::string_view rest = trim_line(body);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = trim_line(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty()) continue;
        if (cancel && cancel->load()) continue;
        if (!json_nesting_within(line, kMaxLineDepth)) continue;
        // With exceptions turned off, bad JSON gives a discarded value, which the is_object() test
        // then drops.
        const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_object()) continue;
        const auto message = parsed.find("message");
        if (message == parsed.end() || !message->is_string()) continue;
        const std::string& text = message->get_ref<const std::string&>();
        const std::vector<std::string_view> parts = split_colons(text);
        if (parts.size() < 3 || parts[2] != "pvp") continue;
        if (!plausible_name(parts[0])) continue;
        std::string room;
        // A fourth part not already in tidy form is ignored, not corrected; a host with a join
        // code is still listed, without a room.
        if (parts.size() >= 4 && looks_like_room_code(parts[3]) && tidy_room_code(parts[3]) == parts[3]) {
            room = std::string(parts[3]);
        }
        // No join code: reached through its room only, so it needs one.
        if (parts[1].empty() ? room.empty() : !plausible_host_code(parts[1])) continue;
        // The parts point into `parsed`, which ends with this pass of the loop, so they are copied
        // into strings.
        hosts.push_back(AnnouncedHost{std::string(parts[0]), std::string(parts[1]), message_time(parsed), room});
    }
    std::stable_sort(hosts.begin(), hosts.end(),
                     [](const AnnouncedHost& a, const AnnouncedHost& b) { return a.time > b.time; });
    return hosts;
}

// With a list sorted newest first, the announcement kept for each host is its latest.
std::vector<AnnouncedHost> distinct_hosts(const std::vector<AnnouncedHost>& hosts) {
    std::vector<AnnouncedHost> out;
    std::set<std::string> seen;
    for (const AnnouncedHost& h : hosts) {
        // Keyed ":ROOM" for a host without a join code (a code has no ":").
        if (seen.insert(h.code.empty() ? ":" + h.room : h.code).second) out.push_back(h);
    }
    return out;
}

std::optional<std::vector<AnnouncedHost>> hosts_in_read(const HttpResponse& answer, const std::atomic<bool>* cancel) {
    if (!answer.ok()) return std::nullopt;
    return parse_announced_hosts(answer.body, cancel);
}

// Blocks for the request; `cancel` is looked at only while the answer is parsed, so setting it
// does not cut the wait short.
std::optional<std::vector<AnnouncedHost>> read_announced_hosts(const std::atomic<bool>* cancel) {
    return hosts_in_read(http_request(read_request()), cancel);
}

bool publish_announcement(const std::string& text) { return http_request(publish_request(text)).ok(); }

std::shared_ptr<PendingHttp> start_topic_read() { return start_http_request(read_request()); }

std::shared_ptr<PendingHttp> start_publish(const std::string& text) {
    return start_http_request(publish_request(text));
}
