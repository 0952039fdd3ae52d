// The matchmaking notice board: a publish/subscribe topic where players who
// host announce themselves and searchers read who is waiting. Two plain
// requests to settings::pubsub_url(), each with verified TLS (plain HTTP only
// to this machine), no headers of our own and a 3-second time-out.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_pending.h"

inline constexpr const char* MATCHMAKING_TOPIC = "inkclash_pvp_matchmaking";
// The read window and the time-out of both requests.
inline constexpr const char* MATCHMAKING_READ_WINDOW = "45s";
inline constexpr long MATCHMAKING_TOPIC_TIMEOUT_MS = 3000;
// Longest name taken from an announcement; longer ones are skipped.
inline constexpr size_t MAX_ANNOUNCED_NAME_BYTES = 64;

// One host announced on the topic.
struct AnnouncedHost {
    std::string name;
    std::string code;
    long long time = 0;  // when it was published, Unix seconds (0 when not given)
    std::string room{};  // the host's relay room, "" when it announced none
    bool operator==(const AnnouncedHost&) const = default;
};

// What a host publishes: its name, ":", its join code, ":pvp", and ":" with
// its relay room's code while it has one (copies that read three parts join
// directly as before). A host that can only be reached through the relay
// (the page) has no join code: "Name::pvp:ROOM", which copies that need a
// join code skip.
std::string announcement_text(const std::string& name, const std::string& code, const std::string& room = "");

// Whether a join code read from the topic names a peer worth connecting to:
// one to seven letters or digits whose value fits in 32 bits, and whose
// address is not "this network" (0.x.x.x), multicast, reserved or broadcast.
// Loopback stays allowed, so two copies on one machine find each other.
bool plausible_host_code(std::string_view code);

// The hosts in a topic read, newest first (equal times keep their order in
// the read). A line counts when it parses as a JSON object whose "message" is
// text that splits at ":" into at least three parts, the third exactly "pvp";
// a fourth part that is a relay room code is the host's room. The code may
// be empty only when a room is given (a host reached through the relay only).
// Lines that do not parse, other messages, empty or too long names, names
// with control characters and implausible codes are skipped. Once *cancel is
// set, the remaining lines are skipped.
std::vector<AnnouncedHost> parse_announced_hosts(std::string_view body, const std::atomic<bool>* cancel = nullptr);

// The hosts worth trying, in the given order: the first announcement of each
// join code, or of each room for hosts without one (a host announced many
// times, or flooded onto the topic, is tried once).
std::vector<AnnouncedHost> distinct_hosts(const std::vector<AnnouncedHost>& hosts);

// Reads the topic's messages of the last 45 seconds without waiting for new
// ones: up to 512 KiB, the newest lines when there are more. Absent when the
// topic cannot be read (no answer, an error status).
std::optional<std::vector<AnnouncedHost>> read_announced_hosts(const std::atomic<bool>* cancel = nullptr);

// Publishes `text` on the topic; false when it was not taken.
bool publish_announcement(const std::string& text);

// The same two requests without waiting (for the frame loop of the page):
// each starts at once and is asked later how it went.
std::shared_ptr<PendingHttp> start_topic_read();
std::shared_ptr<PendingHttp> start_publish(const std::string& text);
// The hosts in a finished read's answer, as read_announced_hosts() gives
// them; absent when the answer is a failure.
std::optional<std::vector<AnnouncedHost>> hosts_in_read(const HttpResponse& answer,
                                                        const std::atomic<bool>* cancel = nullptr);
