// The game's side of its lobby server: eight fire-and-forget requests to one
// endpoint (settings::lobby_url()), each on its own background thread. Answers
// reach the frame loop only as actions on the queue each request is given,
// except the leaderboard, which is published whole on the board it is given. Every number in an answer
// is read one way: a JSON number or a text holding a finite one.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "online/leaderboard_board.h"
#include "online/leaderboard_entry.h"
#include "platform/action_queue.h"
#include "platform/http_client.h"


// What the progress save sends as the cloud copy of the profile.
struct CloudProfileUpload {
    std::string serial;
    std::string name;
    int level = 1;
    int xp = 0;
    int kills = 0;
    int games = 0;
    int best_kills = 0;
    double dust = 0.0;
    std::vector<std::string> owned_items;
    std::vector<std::string> equipped_items;
    std::optional<std::map<std::string, std::string>> active_scripts;
    // Art slot name -> base64 PNG text, in slot order; empty slots left out.
    std::vector<std::pair<std::string, std::string>> art_data;
};

using DustCallback = std::function<void(double dust, std::vector<std::string> owned_items)>;
using BalanceCallback = std::function<void(double dust)>;
using CloudCallback = std::function<void(const nlohmann::json& response)>;
using FailCallback = std::function<void(const std::string& error)>;
using StoredCallback = std::function<void()>;
using BoughtCallback = std::function<void()>;

// User-Agent values; each action uses one of them (or none, for "register").
inline constexpr const char* LOBBY_UA_SHORT = "Mozilla/5.0";
inline constexpr const char* LOBBY_UA_LONG =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

// ---- The eight actions ----
// These two are worker bodies: the caller runs them on a background task.
// A good answer replaces the board's list; a failed fetch leaves it as it was.
void fetch_leaderboard_async(LeaderboardBoard& board);
void submit_score_async(const std::string& serial, const std::string& name, int level, int kills);
// The rest start their own background task and return at once; their
// callbacks are put on `answers`, for the frame loop to run.
using AnswerQueue = std::shared_ptr<ActionQueue>;
void register_matchmaking_async(const std::string& code, const std::string& name);
void fetch_dust_from_server(const AnswerQueue& answers, const std::string& serial, DustCallback callback);
// Sends nothing unless the serial begins with "IC-".
void award_dust_async(const AnswerQueue& answers, const std::string& serial, double amount,
                      BalanceCallback on_success = {});
// on_stored, when given, is queued only when the server answers that it kept
// the copy ("ok" true); a failed or unanswered sync queues nothing.
void sync_cloud_profile_async(const AnswerQueue& answers, CloudProfileUpload profile, StoredCallback on_stored = {});
// The callback gets the whole answer object (only when "ok" is true).
void fetch_cloud_profile_async(const AnswerQueue& answers, const std::string& serial, CloudCallback callback);
// on_success gets the balance and owned items after the purchase; on_fail
// gets the server's "error", "Failed" without one, or the network error.
// When the server answers that it sold the item but its balance cannot be
// read, the purchase still stands: the balance is asked for again with
// "get_dust" and on_success gets that answer's, or, when that fails too,
// on_bought is queued (the purchase is done, the balance shown is stale until
// the next "get_dust"). on_fail is never called for a sold item.
void buy_item_server(const AnswerQueue& answers, const std::string& serial, const std::string& item_id,
                     DustCallback on_success, FailCallback on_fail, BoughtCallback on_bought = {});

// ---- The same workers, run on the calling thread ----
// They block for up to the action's time-out, queue their results on
// `answers` and never throw. Tests run them directly and then drain the queue.
namespace lobby_worker {
void register_matchmaking(const std::string& code, const std::string& name);
void get_dust(ActionQueue& answers, const std::string& serial, const DustCallback& callback);
void add_dust(ActionQueue& answers, const std::string& serial, double amount, const BalanceCallback& on_success);
void sync_profile(ActionQueue& answers, const CloudProfileUpload& profile, const StoredCallback& on_stored = {});
void fetch_profile(ActionQueue& answers, const std::string& serial, const CloudCallback& callback);
void buy_item(ActionQueue& answers, const std::string& serial, const std::string& item_id,
              const DustCallback& on_success, const FailCallback& on_fail, const BoughtCallback& on_bought = {});
}  // namespace lobby_worker

// ---- Reading the answers: what each worker makes of the server's answer ----
// An answer counts only with a 2xx status, a JSON object body and "ok" true
// (a refused purchase keeps the server's reason); anything else reads as none.
namespace lobby_answer {

struct Balance {
    double dust = 0;
    std::vector<std::string> owned_items;
};

// "leaderboard": the rows, or absent (the board keeps its list).
std::optional<Leaderboard> leaderboard(const HttpResponse& resp);
// "get_dust": the balance and the owned items.
std::optional<Balance> balance(const HttpResponse& resp);
// "add_dust": the balance after the award.
std::optional<double> added_dust(const HttpResponse& resp);
// "sync_profile": whether the server kept the copy.
bool stored(const HttpResponse& resp);
// "fetch_profile": the cloud copy as the session may apply it (every member
// of the type the session expects, null members left out).
std::optional<nlohmann::json> cloud_copy(const HttpResponse& resp);

// "buy_item": refused with the text to show (at most 120 bytes), or sold,
// with the balance after it when the answer says what is left.
struct Purchase {
    enum class Outcome { refused, sold };
    Outcome outcome = Outcome::refused;
    std::string error;
    std::optional<Balance> after;
};
Purchase purchase(const HttpResponse& resp);

}  // namespace lobby_answer

// ---- Request building, shared by the workers (exposed for tests) ----
// The JSON body as sent: fields in the given order, non-ASCII as \u escapes.
std::string lobby_body_text(const nlohmann::ordered_json& body);
// Rounds to two decimal places as the decimal text would (ties to even).
double round_to_cents(double amount);
