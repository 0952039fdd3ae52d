#include "online/lobby_client.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "online/json_limits.h"
#include "platform/background.h"
#include "platform/http_client.h"
#include "platform/number_text.h"
#include "platform/settings.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Answers nest a few levels at most; anything deeper is not ours.
constexpr int kMaxAnswerDepth = 16;
// On-screen error texts stay short whatever a server sends.
constexpr size_t kMaxErrorText = 120;
// No honest number needs a longer text.
constexpr size_t kMaxNumberText = 64;

constexpr long kTimeout4s = 4000;
constexpr long kTimeout5s = 5000;

std::string action_url(const char* action) {
    return settings::lobby_url() + "?action=" + action;
}

// Per-serial GETs: the serial (escaped, which leaves a real serial unchanged)
// and a cache-buster of the current Unix time in whole seconds.
std::string serial_url(const char* action, const std::string& serial) {
    return action_url(action) + "&serial=" + url_escape(serial) + "&t=" +
           std::to_string(static_cast<long long>(std::time(nullptr)));
}

HttpResponse http_get(const std::string& url, const char* user_agent, long timeout_ms) {
    HttpRequest req;
    req.url = url;
    if (user_agent) req.user_agent = user_agent;
    req.timeout_ms = timeout_ms;
    return http_request(req);
}

HttpResponse post(const char* action, const ordered_json& body, const char* user_agent, long timeout_ms) {
    HttpRequest req;
    req.method = "POST";
    req.url = action_url(action);
    req.headers.push_back("Content-Type: application/json");
    req.body = lobby_body_text(body);
    if (user_agent) req.user_agent = user_agent;
    req.timeout_ms = timeout_ms;
    return http_request(req);
}

// The answer as a JSON object, or nothing when it is not one.
std::optional<json> parse_object(const std::string& body) {
    if (!json_nesting_within(body, kMaxAnswerDepth)) return std::nullopt;
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

std::optional<json> answer_object(const HttpResponse& resp) {
    if (!resp.ok()) return std::nullopt;
    return parse_object(resp.body);
}

bool ok_is_true(const json& j) {
    auto it = j.find("ok");
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The one rule for every number in an answer ("dust", "level", "xp",
// "kills", "games", "best_kills", and the leaderboard's): a JSON number, or a
// text holding one in decimal (blanks around it allowed); finite either way.
std::optional<double> read_number(const json& v) {
    if (v.is_number()) {
        double d = v.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        return d;
    }
    if (!v.is_string()) return std::nullopt;
    const std::string& s = v.get_ref<const std::string&>();
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos || s.size() > kMaxNumberText) return std::nullopt;
    size_t b = s.find_last_not_of(" \t\r\n");
    const char* first = s.data() + a;
    const char* last = s.data() + b + 1;
    if (*first == '+' && last - first > 1 && first[1] != '-') ++first;
    const auto read = num::read_double(first, last);
    if (!read || read->second != last || !std::isfinite(read->first)) return std::nullopt;
    return read->first;
}

// A number read as above, cut toward zero to a whole one.
std::optional<long long> whole_number_of(const json& v) {
    auto d = read_number(v);
    if (!d) return std::nullopt;
    return static_cast<long long>(std::clamp(std::trunc(*d), -9.0e18, 9.0e18));
}

// "dust": 0 when missing (or null); present but unreadable spoils the answer.
std::optional<double> read_dust(const json& j) {
    auto it = j.find("dust");
    if (it == j.end() || it->is_null()) return 0.0;
    return read_number(*it);
}

bool is_string_list(const json& v) {
    if (!v.is_array()) return false;
    for (const json& e : v) {
        if (!e.is_string()) return false;
    }
    return true;
}

bool is_string_map(const json& v) {
    if (!v.is_object()) return false;
    for (const auto& [k, e] : v.items()) {
        (void)k;
        if (!e.is_string()) return false;
    }
    return true;
}

// "owned_items": a list of texts, empty when missing (or null).
std::optional<std::vector<std::string>> read_owned(const json& j) {
    auto it = j.find("owned_items");
    if (it == j.end() || it->is_null()) return std::vector<std::string>{};
    if (!is_string_list(*it)) return std::nullopt;
    return it->get<std::vector<std::string>>();
}

// A count of the cloud copy: a whole number within 0 .. INT_MAX.
std::optional<int> as_count(const json& v) {
    auto n = whole_number_of(v);
    if (!n || *n < 0 || *n > INT_MAX) return std::nullopt;
    return static_cast<int>(*n);
}

// The leaderboard screen's whole number, or the fall-back when there is none.
int whole_number_or(const json* v, int fallback) {
    if (!v) return fallback;
    auto n = whole_number_of(*v);
    if (!n) return fallback;
    return static_cast<int>(std::clamp<long long>(*n, INT_MIN, INT_MAX));
}

std::optional<Leaderboard> read_leaderboard(const json& answer) {
    Leaderboard out;
    auto it = answer.find("leaderboard");
    if (it == answer.end() || it->is_null()) return out;
    if (!it->is_array()) return std::nullopt;
    for (const json& row : *it) {
        if (!row.is_object()) return std::nullopt;
        LeaderboardEntry e;
        auto name = row.find("name");
        if (name != row.end() && name->is_string()) e.name = name->get<std::string>();
        auto level = row.find("level");
        auto kills = row.find("kills");
        e.level = whole_number_or(level == row.end() ? nullptr : &*level, 1);
        e.kills = whole_number_or(kills == row.end() ? nullptr : &*kills, 0);
        out.push_back(std::move(e));
    }
    return out;
}

// The cloud copy as the session may apply it: every member present has the
// type the session expects, null members count as missing. Otherwise nothing.
std::optional<json> checked_cloud_copy(json answer) {
    static const char* counts[] = {"level", "xp", "kills", "games", "best_kills"};
    for (auto it = answer.begin(); it != answer.end();) {
        if (it->is_null()) {
            it = answer.erase(it);
        } else {
            ++it;
        }
    }
    if (answer.contains("name") && !answer["name"].is_string()) return std::nullopt;
    for (const char* key : counts) {
        if (!answer.contains(key)) continue;
        auto n = as_count(answer[key]);
        if (!n) return std::nullopt;
        answer[key] = *n;
    }
    if (answer.contains("dust")) {
        auto dust = read_dust(answer);
        if (!dust) return std::nullopt;
        answer["dust"] = *dust;
    }
    for (const char* key : {"owned_items", "equipped_items"}) {
        if (answer.contains(key) && !is_string_list(answer[key])) return std::nullopt;
    }
    for (const char* key : {"active_scripts", "art_data"}) {
        if (answer.contains(key) && !is_string_map(answer[key])) return std::nullopt;
    }
    return answer;
}

// Cuts a text to at most `limit` bytes without splitting a UTF-8 character.
std::string short_text(std::string s) {
    if (s.size() <= kMaxErrorText) return s;
    size_t cut = kMaxErrorText;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
    return s;
}

}  // namespace

namespace lobby_answer {

std::optional<Leaderboard> leaderboard(const HttpResponse& resp) {
    auto answer = answer_object(resp);
    if (!answer || !ok_is_true(*answer)) return std::nullopt;
    return read_leaderboard(*answer);
}

std::optional<Balance> balance(const HttpResponse& resp) {
    auto answer = answer_object(resp);
    if (!answer || !ok_is_true(*answer)) return std::nullopt;
    auto dust = read_dust(*answer);
    auto owned = read_owned(*answer);
    if (!dust || !owned) return std::nullopt;
    return Balance{*dust, std::move(*owned)};
}

std::optional<double> added_dust(const HttpResponse& resp) {
    auto answer = answer_object(resp);
    if (!answer || !ok_is_true(*answer)) return std::nullopt;
    return read_dust(*answer);
}

bool stored(const HttpResponse& resp) {
    auto answer = answer_object(resp);
    return answer && ok_is_true(*answer);
}

std::optional<json> cloud_copy(const HttpResponse& resp) {
    auto answer = answer_object(resp);
    if (!answer || !ok_is_true(*answer)) return std::nullopt;
    return checked_cloud_copy(std::move(*answer));
}

Purchase purchase(const HttpResponse& resp) {
    Purchase p;
    if (!resp.received) {
        p.error = short_text(resp.error.empty() ? "Failed" : resp.error);
        return p;
    }
    auto answer = parse_object(resp.body);
    if (!resp.ok() || !answer || !ok_is_true(*answer)) {
        // The server's own reason where it gave one, whatever the status.
        if (answer) {
            auto err = answer->find("error");
            if (err != answer->end() && err->is_string() && !err->get_ref<const std::string&>().empty()) {
                p.error = short_text(err->get<std::string>());
                return p;
            }
        }
        if (!resp.ok()) {
            p.error = "Server error (HTTP " + std::to_string(resp.status) + ")";
        } else if (!answer) {
            p.error = "Invalid server answer";
        } else {
            p.error = "Failed";
        }
        return p;
    }
    p.outcome = Purchase::Outcome::sold;
    auto dust = read_dust(*answer);
    auto owned = read_owned(*answer);
    if (dust && owned) p.after = Balance{*dust, std::move(*owned)};
    return p;
}

}  // namespace lobby_answer

// ---- Request building ----

std::string lobby_body_text(const ordered_json& body) {
    // Escaped non-ASCII keeps the bytes ASCII; broken UTF-8 in a name is
    // replaced rather than failing the request.
    return body.dump(-1, ' ', true, ordered_json::error_handler_t::replace);
}

double round_to_cents(double amount) {
    if (!std::isfinite(amount)) return amount;
    // printf rounds the exact binary value, ties to even: the same as
    // rounding the decimal text.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", amount);
    return std::strtod(buf, nullptr);
}

// ---- Workers ----

void fetch_leaderboard_async(LeaderboardBoard& board) {
    try {
        HttpResponse resp = http_get(action_url("leaderboard"), LOBBY_UA_SHORT, kTimeout4s);
        auto list = lobby_answer::leaderboard(resp);
        if (!list) return;
        board.replace(std::move(*list));
    } catch (...) {
        // A failed fetch leaves the list as it was.
    }
}

void submit_score_async(const std::string& serial, const std::string& name, int level, int kills) {
    try {
        ordered_json body;
        body["serial"] = serial;
        body["name"] = name;
        body["level"] = level;
        body["kills"] = kills;
        (void)post("submit_score", body, LOBBY_UA_SHORT, kTimeout4s);
    } catch (...) {
    }
}

namespace {

using lobby_answer::Balance;

// The balance and owned items as "get_dust" answers them, or nothing.
std::optional<Balance> fetch_balance(const std::string& serial) {
    return lobby_answer::balance(http_get(serial_url("get_dust", serial), LOBBY_UA_LONG, kTimeout5s));
}

}  // namespace

namespace lobby_worker {

void register_matchmaking(const std::string& code, const std::string& name) {
    try {
        ordered_json body;
        body["code"] = code;
        body["name"] = name;
        body["mode"] = "pvp";
        (void)post("register", body, nullptr, kTimeout4s);
    } catch (...) {
    }
}

void get_dust(ActionQueue& answers, const std::string& serial, const DustCallback& callback) {
    try {
        auto balance = fetch_balance(serial);
        if (!balance || !callback) return;
        answers.put([callback, b = std::move(*balance)] { callback(b.dust, b.owned_items); });
    } catch (...) {
    }
}

void add_dust(ActionQueue& answers, const std::string& serial, double amount, const BalanceCallback& on_success) {
    try {
        if (serial.rfind("IC-", 0) != 0 || !std::isfinite(amount)) return;
        ordered_json body;
        body["serial"] = serial;
        body["amount"] = round_to_cents(amount);
        HttpResponse resp = post("add_dust", body, LOBBY_UA_LONG, kTimeout5s);
        if (!on_success) return;
        auto dust = lobby_answer::added_dust(resp);
        if (!dust) return;
        answers.put([on_success, d = *dust] { on_success(d); });
    } catch (...) {
    }
}

void sync_profile(ActionQueue& answers, const CloudProfileUpload& p, const StoredCallback& on_stored) {
    try {
        ordered_json body;
        body["serial"] = p.serial;
        body["name"] = p.name;
        body["level"] = p.level;
        body["xp"] = p.xp;
        body["kills"] = p.kills;
        body["games"] = p.games;
        body["best_kills"] = p.best_kills;
        body["dust"] = p.dust;
        body["owned_items"] = p.owned_items;
        body["equipped_items"] = p.equipped_items;
        if (p.active_scripts) {
            body["active_scripts"] = ordered_json::object();
            for (const auto& [trigger, block] : *p.active_scripts) body["active_scripts"][trigger] = block;
        } else {
            body["active_scripts"] = nullptr;
        }
        body["art_data"] = ordered_json::object();
        for (const auto& [slot, text] : p.art_data) body["art_data"][slot] = text;
        HttpResponse resp = post("sync_profile", body, LOBBY_UA_SHORT, kTimeout5s);
        // Only the session's bookkeeping of whose copy the server holds reads
        // the answer; the copy itself is fire-and-forget.
        if (!on_stored) return;
        if (lobby_answer::stored(resp)) answers.put(on_stored);
    } catch (...) {
    }
}

void fetch_profile(ActionQueue& answers, const std::string& serial, const CloudCallback& callback) {
    try {
        HttpResponse resp = http_get(serial_url("fetch_profile", serial), LOBBY_UA_SHORT, kTimeout5s);
        if (!callback) return;
        auto copy = lobby_answer::cloud_copy(resp);
        if (!copy) return;
        answers.put([callback, c = std::move(*copy)] { callback(c); });
    } catch (...) {
    }
}

void buy_item(ActionQueue& answers, const std::string& serial, const std::string& item_id,
              const DustCallback& on_success, const FailCallback& on_fail, const BoughtCallback& on_bought) {
    auto fail = [&answers, &on_fail](std::string text) {
        if (on_fail) answers.put([on_fail, t = short_text(std::move(text))] { on_fail(t); });
    };
    bool sold = false;  // once true, nothing may report the purchase as failed
    try {
        ordered_json body;
        body["serial"] = serial;
        body["item_id"] = item_id;
        lobby_answer::Purchase answer = lobby_answer::purchase(post("buy_item", body, LOBBY_UA_LONG, kTimeout5s));
        if (answer.outcome == lobby_answer::Purchase::Outcome::refused) {
            fail(std::move(answer.error));
            return;
        }
        if (answer.after) {
            if (on_success) {
                answers.put([on_success, b = std::move(*answer.after)] { on_success(b.dust, b.owned_items); });
            }
            return;
        }
        sold = true;
        // The server took the money but its answer does not say what is left:
        // the purchase stands, and the balance is asked for again.
        if (auto balance = fetch_balance(serial)) {
            if (on_success) {
                answers.put([on_success, b = std::move(*balance)] { on_success(b.dust, b.owned_items); });
            }
            return;
        }
        if (on_bought) answers.put(on_bought);
    } catch (const std::exception& e) {
        if (!sold) fail(e.what());
        else if (on_bought) answers.put(on_bought);
    } catch (...) {
        if (!sold) fail("Failed");
        else if (on_bought) answers.put(on_bought);
    }
}

}  // namespace lobby_worker

// ---- Thread starters ----

void register_matchmaking_async(const std::string& code, const std::string& name) {
    start_background_task("register_matchmaking",
                          [code, name] { lobby_worker::register_matchmaking(code, name); });
}

void fetch_dust_from_server(const AnswerQueue& answers, const std::string& serial, DustCallback callback) {
    start_background_task("fetch_dust_from_server", [answers, serial, cb = std::move(callback)] {
        lobby_worker::get_dust(*answers, serial, cb);
    });
}

void award_dust_async(const AnswerQueue& answers, const std::string& serial, double amount,
                      BalanceCallback on_success) {
    // No serial of ours, no request and no thread.
    if (serial.empty() || serial.rfind("IC-", 0) != 0) return;
    start_background_task("award_dust_async", [answers, serial, amount, cb = std::move(on_success)] {
        lobby_worker::add_dust(*answers, serial, amount, cb);
    });
}

void sync_cloud_profile_async(const AnswerQueue& answers, CloudProfileUpload profile, StoredCallback on_stored) {
    start_background_task("sync_cloud_profile_async",
                          [answers, p = std::move(profile), cb = std::move(on_stored)] {
                              lobby_worker::sync_profile(*answers, p, cb);
                          });
}

void fetch_cloud_profile_async(const AnswerQueue& answers, const std::string& serial, CloudCallback callback) {
    start_background_task("fetch_cloud_profile_async", [answers, serial, cb = std::move(callback)] {
        lobby_worker::fetch_profile(*answers, serial, cb);
    });
}

void buy_item_server(const AnswerQueue& answers, const std::string& serial, const std::string& item_id,
                     DustCallback on_success, FailCallback on_fail, BoughtCallback on_bought) {
    start_background_task("buy_item_server", [answers, serial, item_id, ok = std::move(on_success),
                                              fail = std::move(on_fail), bought = std::move(on_bought)] {
        lobby_worker::buy_item(*answers, serial, item_id, ok, fail, bought);
    });
}
