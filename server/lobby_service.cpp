/*
 * Answers one lobby request: handle calls dispatch, which picks the action from the query, checks
 * the HTTP method, parses the body of a POST action and calls the method for it. These methods
 * check the fields they use before they touch the store, then wrap its result as JSON with an "ok"
 * member. Scores, awards and profiles ask may_store last, so a malformed request never counts as a
 * new serial. Amounts are whole cents towards the store and units of 100 cents towards the client.
 * StoreUnavailable from any action becomes a 503 in handle.
 */
#include "lobby_service.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "combat/marketplace.h"
#include "online/json_limits.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The game never sends anything nested deeper than a few levels.
constexpr int kMaxBodyDepth = 8;
constexpr int kLeaderboardRows = 50;
constexpr int kMaxArtPassLevel = 30;
// A newer game may sell items this server does not know; their ids are
// dropped, but a list longer than this is not an honest one.
constexpr size_t kMaxEquippedEntries = 64;
constexpr size_t kMaxScriptEntries = 32;
constexpr size_t kMaxScriptText = 64;
constexpr double kMaxAward = 10.0;
// sync_profile both copies by this list and refuses members outside it, so a new slot needs an
// entry here before a client may send it.
constexpr const char* kArtSlots[] = {"char", "proj", "super", "hyper", "accessory", "pet"};

using Query = std::multimap<std::string, std::string>;

constexpr const char* kTooManySerials = "Too many new serials";

// An absent key reads as an empty string. Callers need no separate test, since empty text is
// neither a known action nor a valid serial.
std::string query_value(const Query& q, const std::string& key) {
    auto it = q.find(key);
    return it == q.end() ? std::string() : it->second;
}

// IC-XXXX-XXXX-XXXX with X from A-Z and 0-9.
bool valid_serial(std::string_view s) {
    // The length is 3 for the prefix, three groups of 4 and two dashes: 17. That puts the inner
    // dashes at indexes 7 and 12, and checking the length first keeps substr and the loop within
    // the text.
    if (s.size() != 17 || s.substr(0, 3) != "IC-") return false;
    for (size_t i = 3; i < s.size(); ++i) {
        char c = s[i];
        bool dash_place = (i == 7 || i == 12);
        if (dash_place) {
            if (c != '-') return false;
        } else if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> serial_of(const json& body) {
    auto it = body.find("serial");
    if (it == body.end() || !it->is_string()) return std::nullopt;
    std::string s = it->get<std::string>();
    if (!valid_serial(s)) return std::nullopt;
    return s;
}

// Text already checked to be UTF-8 by the parser: 1..max characters, no control characters.
bool valid_text(const std::string& s, size_t max_chars) {
    size_t chars = 0;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) return false;
        // Counts the bytes that are not continuation bytes, which gives one per character: "é" is
        // C3 A9, and only C3 counts. This holds for well-formed UTF-8 alone, which is why
        // valid_name decodes in full.
        if ((c & 0xC0) != 0x80) ++chars;
    }
    return chars >= 1 && chars <= max_chars;
}

// Characters a name may not hold: controls, and those that turn or hide the
// text around them on other players' screens.
bool refused_in_name(char32_t c) {
    // The second range includes U+200D, so emoji joined with it are refused as well.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||     // C0, DEL, C1
           (c >= 0x200B && c <= 0x200F) ||              // zero-width and direction marks
           (c >= 0x202A && c <= 0x202E) ||              // direction embeddings and overrides
           c == 0x2060 ||                               // word joiner
           (c >= 0x2066 && c <= 0x2069) ||              // direction isolates
           c == 0xFEFF;                                 // zero-width no-break space
}

// 1..max_chars characters of well-formed UTF-8, none of them refused.
bool valid_name(const std::string& s, size_t max_chars) {
    size_t chars = 0;
    // Decodes one character per round: the lead byte gives the length and the top bits, and each
    // continuation byte adds six more. For C3 A9, c starts as 3 and becomes 3 * 64 + 41 = 233,
    // which is U+00E9; i then moves on by 2.
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c;
        size_t len;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F;
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F;
            len = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07;
            len = 4;
        } else {
            return false;  // a continuation byte, an overlong lead or beyond U+10FFFF
        }
        // A sequence cut off by the end of the text is refused here, before the loop reads past
        // it.
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) return false;
            c = (c << 6) | (cb & 0x3F);
        }
        // Overlong forms, surrogates and code points past the last plane.
        if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF)) {
            // The lead byte alone cannot rule these out. E0 80 80 has a permitted lead but decodes
            // to 0, below the 0x800 where three-byte forms begin, and an F4 lead can reach past
            // U+10FFFF.
            return false;
        }
        if (refused_in_name(c)) return false;
        ++chars;
        i += len;
    }
    return chars >= 1 && chars <= max_chars;
}

// A whole JSON number within lo..hi.
std::optional<long long> whole_in(const json& v, long long lo, long long hi) {
    long long n;
    // Must come before the signed test, as the library's is_number_integer is true for unsigned
    // values too. A value above LLONG_MAX is refused before the cast, which could otherwise make
    // it negative. Numbers written with a fraction or exponent, such as 5.0, are floats to the
    // parser and are refused.
    if (v.is_number_unsigned()) {
        auto u = v.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(LLONG_MAX)) return std::nullopt;
        n = static_cast<long long>(u);
    } else if (v.is_number_integer()) {
        n = v.get<long long>();
    } else {
        return std::nullopt;
    }
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

// A missing member and an unfit one both come back empty; sync_profile, where members are
// optional, therefore tests for presence first.
std::optional<long long> field_whole(const json& body, const char* key, long long lo, long long hi) {
    auto it = body.find(key);
    if (it == body.end()) return std::nullopt;
    return whole_in(*it, lo, hi);
}

bool is_catalogue_id(const std::string& id) { return find_marketplace_item(id) != nullptr; }

// Tests the alphabet alone: the length and the place of "=" are not looked at. Empty text is
// refused.
bool is_base64(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '/' || c == '=';
        if (!ok) return false;
    }
    return true;
}

bool is_art_slot(const std::string& s) {
    for (const char* slot : kArtSlots) {
        if (s == slot) return true;
    }
    return false;
}

double cents_to_dust(long long cents) { return static_cast<double>(cents) / 100.0; }

ordered_json owned_json(const std::vector<std::string>& owned) {
    ordered_json list = ordered_json::array();
    for (const std::string& id : owned) list.push_back(id);
    return list;
}

// Puts "ok" first and the members of body after it, in the order they were added, as ordered_json
// keeps that order. Called without a body it gives just the "ok" member.
LobbyReply ok_reply(ordered_json body = ordered_json::object()) {
    ordered_json out;
    out["ok"] = true;
    for (auto& [k, v] : body.items()) out[k] = v;
    return {200, std::move(out)};
}

LobbyReply balance_reply(const BalanceRow& row) {
    ordered_json body;
    body["dust"] = cents_to_dust(row.dust_cents);
    body["owned_items"] = owned_json(row.owned_items);
    return ok_reply(std::move(body));
}

}  // namespace

// The one shape for refusals, used by the web server's handlers in lobby_main.cpp as well. The
// status need not be an HTTP error: buy_item refuses with 200, so a client has to read "ok".
LobbyReply lobby_error(int status, const std::string& text) {
    ordered_json body;
    body["ok"] = false;
    body["error"] = text;
    return {status, std::move(body)};
}

std::optional<std::string> LobbyService::name_of(const json& body) const {
    auto it = body.find("name");
    if (it == body.end() || !it->is_string()) return std::nullopt;
    std::string s = it->get<std::string>();
    // The clamp matters because a negative limit cast to size_t would become a huge one; at 0 no
    // name passes, since valid_name wants at least one character.
    if (!valid_name(s, static_cast<size_t>(std::max(0, limits_.name_chars)))) return std::nullopt;
    return s;
}

// Asks the store whether this client may write under this serial, given the hourly limit on new
// ones. Call it after the other checks and before the write, and answer 429 when it returns false.
bool LobbyService::may_store(const std::string& serial, const std::string& client) {
    return store_.admit_serial(serial, client, limits_.new_serials_per_hour);
}

LobbyReply lobby_unavailable() { return lobby_error(503, "Server unavailable, try again later"); }

// Other exceptions pass through to the web server's exception handler, which answers 500.
LobbyReply LobbyService::handle(const std::string& method, const Query& query, const std::string& body,
                                const std::string& client) {
    try {
        return dispatch(method, query, body, client);
    } catch (const StoreUnavailable&) {
        // Nothing was changed, or the change cannot be confirmed; either way
        // the caller reads the truth on its next request.
        return lobby_unavailable();
    }
}

LobbyReply LobbyService::dispatch(const std::string& method, const Query& query, const std::string& body,
                                  const std::string& client) {
    const std::string action = query_value(query, "action");
    static const char* get_actions[] = {"leaderboard", "get_dust", "fetch_profile"};
    static const char* post_actions[] = {"submit_score", "add_dust", "buy_item", "sync_profile", "register"};
    bool is_get = false, is_post = false;
    for (const char* a : get_actions) is_get = is_get || action == a;
    for (const char* a : post_actions) is_post = is_post || action == a;
    // The action is judged before the method, so an unknown one gives 400 under any method and 405
    // is kept for a known action called the wrong way. A new action needs an entry in one of the
    // lists and a branch below.
    if (!is_get && !is_post) return lobby_error(400, "Unknown action");
    if (is_get && method != "GET") return lobby_error(405, "Use GET for " + action);
    if (is_post && method != "POST") return lobby_error(405, "Use POST for " + action);

    if (is_get) {
        if (action == "leaderboard") return leaderboard();
        if (action == "get_dust") return get_dust(query);
        return fetch_profile(query);
    }

    // Runs on the raw text, so a deeply nested body is turned away before the parser builds
    // anything from it.
    if (!json_nesting_within(body, kMaxBodyDepth)) return lobby_error(400, "Malformed JSON");
    // The false argument turns parse errors into a discarded value instead of an exception.
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return lobby_error(400, "Malformed JSON");
    if (!parsed.is_object()) return lobby_error(400, "Body must be a JSON object");
    if (action == "submit_score") return submit_score(parsed, client);
    if (action == "add_dust") return add_dust(parsed, client);
    if (action == "buy_item") return buy_item(parsed);
    if (action == "sync_profile") return sync_profile(parsed, client);
    // The remaining case is "register", as the lists above let nothing else get this far.
    return register_host(parsed);
}

LobbyReply LobbyService::leaderboard() {
    ordered_json rows = ordered_json::array();
    for (const ScoreRow& s : store_.top_scores(kLeaderboardRows)) {
        ordered_json row;
        row["name"] = s.name;
        row["level"] = s.level;
        row["kills"] = s.kills;
        rows.push_back(std::move(row));
    }
    ordered_json body;
    body["leaderboard"] = std::move(rows);
    return ok_reply(std::move(body));
}

LobbyReply LobbyService::get_dust(const Query& query) {
    std::string serial = query_value(query, "serial");
    if (!valid_serial(serial)) return lobby_error(400, "Invalid serial");
    return balance_reply(store_.balance(serial));
}

LobbyReply LobbyService::fetch_profile(const Query& query) {
    std::string serial = query_value(query, "serial");
    if (!valid_serial(serial)) return lobby_error(400, "Invalid serial");
    auto stored = store_.cloud_profile(serial);
    if (!stored) return lobby_error(404, "No cloud profile");
    json copy = json::parse(*stored, nullptr, false);
    // Text that does not parse gives a discarded value, which is not an object either, so this one
    // test covers both kinds of damage.
    if (!copy.is_object()) return lobby_error(500, "Stored profile is damaged");

    // The balance and owned items are the server's own, not what a client sent.
    BalanceRow balance = store_.balance(serial);
    ordered_json out;
    for (const char* key : {"name", "level", "xp", "kills", "games", "best_kills"}) {
        if (copy.contains(key)) out[key] = copy[key];
    }
    out["dust"] = cents_to_dust(balance.dust_cents);
    out["owned_items"] = owned_json(balance.owned_items);
    if (copy.contains("equipped_items")) {
        ordered_json equipped = ordered_json::array();
        // sync_profile stores equipped ids without asking whether they are owned, so that is
        // settled here against the current balance. With A and B stored as equipped and only B
        // owned, the answer lists B.
        for (const json& id : copy["equipped_items"]) {
            for (const std::string& owned : balance.owned_items) {
                if (id == owned) {
                    equipped.push_back(owned);
                    break;
                }
            }
        }
        out["equipped_items"] = std::move(equipped);
    }
    for (const char* key : {"active_scripts", "art_data"}) {
        if (copy.contains(key)) out[key] = copy[key];
    }
    return ok_reply(std::move(out));
}

LobbyReply LobbyService::submit_score(const json& body, const std::string& client) {
    auto serial = serial_of(body);
    if (!serial) return lobby_error(400, "Invalid serial");
    auto name = name_of(body);
    if (!name) return lobby_error(400, "Invalid name");
    auto level = field_whole(body, "level", 1, kMaxArtPassLevel);
    if (!level) return lobby_error(400, "Invalid level");
    auto kills = field_whole(body, "kills", 0, INT_MAX);
    if (!kills) return lobby_error(400, "Invalid kills");
    if (!may_store(*serial, client)) return lobby_error(429, kTooManySerials);
    store_.put_score(*serial, *name, static_cast<int>(*level), *kills, limits_.names_per_serial);
    return ok_reply();
}

LobbyReply LobbyService::add_dust(const json& body, const std::string& client) {
    auto serial = serial_of(body);
    if (!serial) return lobby_error(400, "Invalid serial");
    auto amount = body.find("amount");
    if (amount == body.end() || !amount->is_number()) return lobby_error(400, "Invalid amount");
    double a = amount->get<double>();
    // Written as !(a > 0.0) so that anything not positive fails. The upper bound applies to one
    // call; the bucket below limits awards over time.
    if (!std::isfinite(a) || !(a > 0.0) || a > kMaxAward) return lobby_error(400, "Invalid amount");
    // Rounding matters because decimal amounts are rarely exact in binary: 0.29 * 100 comes out
    // just under 29 and a plain cast would give 28. An amount such as 0.004 rounds to 0 cents and
    // is refused next.
    auto cents = std::llround(a * 100.0);
    if (cents < 1) return lobby_error(400, "Invalid amount");
    if (!may_store(*serial, client)) return lobby_error(429, kTooManySerials);
    // The limits are set in whole units and the store counts cents, so both are scaled: the
    // defaults 200 and 0.5 become 20000 cents of room and 50 cents refilled per second.
    AwardBucket bucket{limits_.award_bucket * 100.0, limits_.award_refill * 100.0};
    BalanceRow after;
    if (store_.add_dust(*serial, cents, bucket, after) == AwardResult::TooMany) {
        return lobby_error(429, "Too many awards");
    }
    return balance_reply(after);
}

LobbyReply LobbyService::buy_item(const json& body) {
    auto serial = serial_of(body);
    if (!serial) return lobby_error(400, "Invalid serial");
    auto id = body.find("item_id");
    if (id == body.end() || !id->is_string()) return lobby_error(400, "Unknown item");
    const MarketplaceItem* item = find_marketplace_item(id->get<std::string>());
    if (!item) return lobby_error(400, "Unknown item");
    BalanceRow after;
    // Id and price come from the catalogue entry, so a price sent by the client has no effect. The
    // cost is widened before it is multiplied into cents.
    switch (store_.buy(*serial, std::string(item->id), static_cast<long long>(item->cost) * 100, after)) {
        case PurchaseResult::Bought:
            return balance_reply(after);
        case PurchaseResult::AlreadyOwned:
            return lobby_error(200, "Already owned");
        case PurchaseResult::NotEnough:
            break;
    }
    return lobby_error(200, "Not enough Vorivo Duvu");
}

// Builds a fresh copy member by member and stores it at the end, so one bad member refuses the
// whole profile and leaves the store untouched.
LobbyReply LobbyService::sync_profile(const json& body, const std::string& client) {
    auto serial = serial_of(body);
    if (!serial) return lobby_error(400, "Invalid serial");
    // Only known members, each checked, are kept; absent or null ones are left out.
    ordered_json copy;
    // The order matters: body is const, and reading a missing key from a const object is
    // undefined, so contains has to come first.
    auto present = [&](const char* key) { return body.contains(key) && !body[key].is_null(); };
    if (present("name")) {
        auto name = name_of(body);
        if (!name) return lobby_error(400, "Invalid name");
        copy["name"] = *name;
    }
    struct Count {
        const char* key;
        long long lo, hi;
    };
    for (const Count& c : {Count{"level", 1, kMaxArtPassLevel}, Count{"xp", 0, INT_MAX}, Count{"kills", 0, INT_MAX},
                           Count{"games", 0, INT_MAX}, Count{"best_kills", 0, INT_MAX}}) {
        if (!present(c.key)) continue;
        auto v = field_whole(body, c.key, c.lo, c.hi);
        if (!v) return lobby_error(400, std::string("Invalid ") + c.key);
        copy[c.key] = *v;
    }
    // The balance and owned items are kept by the server itself; a client's
    // copy of them is checked for shape and otherwise ignored.
    if (present("dust") && !body["dust"].is_number()) return lobby_error(400, "Invalid dust");
    if (present("owned_items")) {
        const json& owned = body["owned_items"];
        if (!owned.is_array()) return lobby_error(400, "Invalid owned_items");
        for (const json& id : owned) {
            if (!id.is_string()) return lobby_error(400, "Invalid owned_items");
        }
    }
    if (present("equipped_items")) {
        const json& equipped = body["equipped_items"];
        // The size is taken from the list as sent, before unknown ids and repeats are dropped.
        if (!equipped.is_array() || equipped.size() > kMaxEquippedEntries) {
            return lobby_error(400, "Invalid equipped_items");
        }
        // Ids this server does not sell (a newer game's items) are left out;
        // the rest of the copy is kept.
        ordered_json list = ordered_json::array();
        for (const json& id : equipped) {
            if (!id.is_string()) return lobby_error(400, "Invalid equipped_items");
            const std::string& text = id.get_ref<const std::string&>();
            // The search through the list so far drops repeats: an id sent twice is kept once, at
            // its first place.
            if (is_catalogue_id(text) && std::find(list.begin(), list.end(), text) == list.end()) {
                list.push_back(text);
            }
        }
        copy["equipped_items"] = std::move(list);
    }
    if (present("active_scripts")) {
        const json& scripts = body["active_scripts"];
        if (!scripts.is_object() || scripts.size() > kMaxScriptEntries) {
            return lobby_error(400, "Invalid active_scripts");
        }
        ordered_json map = ordered_json::object();
        for (const auto& [trigger, block] : scripts.items()) {
            // The key and the value obey the same rule, 1 to 64 characters without control
            // characters.
            if (!block.is_string() || !valid_text(trigger, kMaxScriptText) ||
                !valid_text(block.get<std::string>(), kMaxScriptText)) {
                return lobby_error(400, "Invalid active_scripts");
            }
            map[trigger] = block.get<std::string>();
        }
        copy["active_scripts"] = std::move(map);
    }
    if (present("art_data")) {
        const json& art = body["art_data"];
        if (!art.is_object()) return lobby_error(400, "Invalid art_data");
        ordered_json map = ordered_json::object();
        for (const char* slot : kArtSlots) {
            if (!art.contains(slot)) continue;
            const json& text = art[slot];
            if (!text.is_string() || !is_base64(text.get<std::string>())) {
                return lobby_error(400, "Invalid art_data");
            }
            map[slot] = text.get<std::string>();
        }
        // The loop above picks out known slots and would pass over others in silence; this one
        // refuses them. A slot set to null is refused too, unlike a null member at the top level.
        for (const auto& [slot, text] : art.items()) {
            (void)text;
            if (!is_art_slot(slot)) return lobby_error(400, "Invalid art_data");
        }
        copy["art_data"] = std::move(map);
    }
    if (!may_store(*serial, client)) return lobby_error(429, kTooManySerials);
    // Stored as one JSON text, which fetch_profile parses again and filters before it answers.
    store_.put_cloud_profile(*serial, copy.dump());
    return ok_reply();
}

LobbyReply LobbyService::register_host(const json& body) {
    auto code_it = body.find("code");
    if (code_it == body.end() || !code_it->is_string()) return lobby_error(400, "Invalid code");
    // Join codes are base 36, six or seven digits, read without regard to case.
    std::string code = code_it->get<std::string>();
    if (code.size() < 6 || code.size() > 7) return lobby_error(400, "Invalid code");
    // Changes the code in place, so it is stored in upper case: "ab12cd" and "AB12CD" register the
    // same code. The length was counted in bytes, but non-ASCII bytes fail here.
    for (char& c : code) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return lobby_error(400, "Invalid code");
    }
    auto name = name_of(body);
    if (!name) return lobby_error(400, "Invalid name");
    auto mode = body.find("mode");
    if (mode == body.end() || !mode->is_string() || mode->get<std::string>() != "pvp") {
        return lobby_error(400, "Invalid mode");
    }
    store_.add_registration(code, *name, "pvp");
    return ok_reply();
}
