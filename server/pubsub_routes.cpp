#include "pubsub_routes.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "lobby_http_server.h"
#include "topic_board.h"

namespace {

using nlohmann::ordered_json;

// Beyond any message's age, and far from overflowing when taken from a time.
constexpr long long kSinceCap = 1'000'000'000'000LL;

// What a path asks for: a topic's publishing path "/{topic}" or its reading
// path "/{topic}/json"; anything else is no path of this service.
struct Target {
    enum Kind { publish, read, none } kind = none;
    std::string topic;
};

Target target_of(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    const std::string rest = path.substr(1);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return {Target::publish, rest};
    if (rest.compare(slash, std::string::npos, "/json") == 0) return {Target::read, rest.substr(0, slash)};
    return {};
}

std::string message_line(const TopicMessage& m) {
    ordered_json j;
    j["id"] = m.id;
    j["time"] = m.time;
    j["event"] = "message";
    j["message"] = m.message;
    return j.dump() + "\n";
}

void refuse(httplib::Response& res, int status, const std::string& reason) {
    ordered_json j;
    j["code"] = status;
    j["error"] = reason;
    res.status = status;
    res.set_content(j.dump() + "\n", "application/json");
}

// The shared store cannot be reached: the client tries again shortly.
void unavailable(httplib::Response& res) {
    res.set_header("Retry-After", "1");
    refuse(res, 503, "server unavailable, try again later");
}

// Counts the request against its address; answers 429 when over.
bool admitted(AddressLimiter& limiter, const httplib::Request& req, httplib::Response& res) {
    const std::string client = address_key(req.remote_addr);
    if (limiter.allow_request(client)) return true;
    res.set_header("Retry-After", std::to_string(limiter.seconds_until_request(client)));
    refuse(res, 429, "too many requests");
    return false;
}

void serve_read(TopicStore& board, const std::string& topic, const httplib::Request& req, httplib::Response& res,
                long long now) {
    std::optional<long long> since;
    if (req.has_param("since")) {
        since = parse_since_seconds(req.get_param_value("since"));
        if (!since) {
            refuse(res, 400, "since must be seconds, or digits followed by s or m");
            return;
        }
    }
    const auto messages = board.read_topic(topic, since, now);
    if (!messages) return unavailable(res);
    std::string body;
    for (const TopicMessage& m : *messages) body += message_line(m);
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "application/x-ndjson; charset=utf-8");
}

void serve_publish(TopicStore& board, const std::string& topic, const std::string& text, httplib::Response& res,
                   long long now) {
    const TopicStore::Published p = board.publish(topic, text, now);
    switch (p.outcome) {
        case TopicStore::Outcome::published:
            res.status = 200;
            res.set_content(message_line(p.message), "application/json");
            return;
        case TopicStore::Outcome::bad_topic:
            refuse(res, 400, "topic names are letters, digits and _, 1 to 64 characters");
            return;
        case TopicStore::Outcome::empty:
            refuse(res, 400, "empty message");
            return;
        case TopicStore::Outcome::too_long:
            refuse(res, 413, "message too long");
            return;
        case TopicStore::Outcome::not_utf8:
            refuse(res, 400, "message is not UTF-8");
            return;
        case TopicStore::Outcome::board_full:
            refuse(res, 503, "too many topics, try later");
            return;
        case TopicStore::Outcome::unavailable:
            unavailable(res);
            return;
    }
    refuse(res, 500, "server error");
}

}  // namespace

std::optional<long long> parse_since_seconds(const std::string& text) {
    size_t digits = 0;
    long long value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = std::min(kSinceCap, value * 10 + (text[digits] - '0'));
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    const std::string unit = text.substr(digits);
    if (unit.empty() || unit == "s") return value;
    if (unit == "m") return std::min(kSinceCap, value * 60);
    return std::nullopt;
}

void install_pubsub_routes(httplib::Server& routes, TopicStore& board, AddressLimiter& publishes,
                           AddressLimiter& reads, std::function<long long()> unix_now) {
    const size_t max_message = board.limits().message_bytes;
    // A public notice board with no accounts or cookies: pages of any origin
    // may read every answer (refusals included), so the game's page can
    // matchmake from wherever it is served.
    routes.set_default_headers({{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Expose-Headers", "Retry-After"}});
    // Declared bodies beyond a message are refused before they are read.
    routes.set_payload_max_length(max_message);

    // Every path goes through one handler per method, so that a known path
    // with the wrong method is told 405 and an unknown one 404.
    const std::string any_path = R"([\s\S]*)";

    auto without_body = [&board, &reads, unix_now](const httplib::Request& req, httplib::Response& res) {
        if (!admitted(reads, req, res)) return;
        const Target t = target_of(req.path);
        if (t.kind == Target::none) return refuse(res, 404, "not found");
        // A page on another origin asks first before some requests (a
        // preflight): any origin may read and publish, as with no browser.
        if (req.method == "OPTIONS") {
            res.status = 204;
            res.set_header("Allow", t.kind == Target::publish ? "POST, OPTIONS" : "GET, HEAD, OPTIONS");
            res.set_header("Access-Control-Allow-Methods", t.kind == Target::publish ? "POST" : "GET, HEAD");
            res.set_header("Access-Control-Allow-Headers", "Content-Type");
            res.set_header("Access-Control-Max-Age", "600");
            return;
        }
        const bool reading = req.method == "GET" || req.method == "HEAD";
        if (t.kind == Target::publish || !reading) {
            res.set_header("Allow", t.kind == Target::publish ? "POST" : "GET, HEAD");
            return refuse(res, 405, "method not allowed");
        }
        if (!TopicBoard::valid_topic(t.topic)) {
            return refuse(res, 400, "topic names are letters, digits and _, 1 to 64 characters");
        }
        serve_read(board, t.topic, req, res, unix_now());
    };

    // Bodies are read raw, whatever content type they claim (a form body
    // would otherwise be taken apart), and only up to one message.
    auto with_body = [&board, &publishes, &reads, unix_now, max_message](
                         const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        const Target t = target_of(req.path);
        const bool publishing = req.method == "POST" && t.kind == Target::publish;
        if (!admitted(publishing ? publishes : reads, req, res)) {
            LobbyHttpServer::close_after_answer(res);  // the body is left unread
            return;
        }
        if (!publishing) {
            LobbyHttpServer::close_after_answer(res);
            if (t.kind == Target::none) return refuse(res, 404, "not found");
            res.set_header("Allow", t.kind == Target::publish ? "POST" : "GET, HEAD");
            return refuse(res, 405, "method not allowed");
        }
        std::string text;
        bool too_long = false;
        const bool complete = reader([&text, &too_long, max_message](const char* data, size_t len) {
            if (text.size() + len > max_message) {
                too_long = true;
                return false;
            }
            text.append(data, len);
            return true;
        });
        if (!complete) {
            LobbyHttpServer::close_after_answer(res);  // the rest of the body is still unread
            if (too_long || res.status == 413) return refuse(res, 413, "message too long");
            return refuse(res, 400, "incomplete request");
        }
        serve_publish(board, t.topic, text, res, unix_now());
    };

    routes.Get(any_path, without_body);
    routes.Options(any_path, without_body);
    routes.Post(any_path, with_body);
    routes.Put(any_path, with_body);
    routes.Patch(any_path, with_body);
    routes.Delete(any_path, with_body);
    // A DELETE without a body never reaches the handler above.
    routes.Delete(any_path, without_body);

    // Refusals the web server makes itself (a declared body beyond the
    // bound, an unparsable request) are answered in the same form.
    routes.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        const int status = res.status;
        const char* reason = "bad request";
        if (status == 404) reason = "not found";
        if (status == 405) reason = "method not allowed";
        if (status == 413) reason = "message too long";
        if (status == 414) reason = "request too long";
        if (status >= 500) reason = "server error";
        refuse(res, status, reason);
    });
    routes.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        refuse(res, 500, "server error");
    });
}
