// The chosen profile as the frame loop holds it: loading it from the database,
// booking a finished match into its progress and Art Pass, and keeping it in
// step with the lobby server (balance, score, cloud copy). Everything here runs
// on the frame loop; server answers arrive through db_queue.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "online/lobby_client.h"

// ---- The three operations ----

// The text the profile screen shows when a chosen profile cannot be read.
inline constexpr const char* PROFILE_READ_FAILED_TEXT = "Could not read this profile — try again";

// What load_profile did. When `loaded` is false the session is as it was
// before the call, nothing of the profile was written and `message` is the
// text to show.
struct ProfileLoad {
    bool loaded = false;
    std::string message;
};

// Makes `p_id` the loaded profile: name, starter art, progress, play images,
// scripts, cached balance and the game serial from the database; then asks the
// lobby server for the balance and the cloud copy in the background. Every row
// is read before anything changes: when one cannot be read (a busy or failing
// database) the profile is not loaded, so its defaults can never be saved over
// the real rows. Needs st.db (opened by GameApp::start).
ProfileLoad load_profile(AppState& st, int p_id);
// Books one finished match with `kills` kills into the totals and the Art
// Pass, then saves.
void award_xp(AppState& st, int kills);
// Stores the progress and sends the score and the cloud copy. Nothing happens
// while no profile is loaded.
void save_progress(AppState& st);
// Sends the cloud copy alone (no score, no progress save): after a trade, so
// the server's copy carries the traded drawings. Nothing without a profile or
// a game serial.
void sync_cloud_copy(AppState& st);

// Rebuilds d_char ... d_pet from the loaded profile's stored drawings at their
// play sizes, leaving out the slots its Art Pass level has not unlocked. A
// character or projectile that does not decode plays with its starter art.
// When a drawing cannot be read the images stay as they were and the answer
// is false.
bool refresh_play_images(AppState& st);

// ---- Server answers (run on the frame loop) ----

// The dust-award callback of the kill rewards: the server's new balance.
void on_dust_awarded(AppState& st, double dust);
// The load-dust callback: the server's balance and owned items.
void on_server_dust(AppState& st, double dust, const std::vector<std::string>& owned_items);
// The cloud callback: applies the lobby server's copy of the profile, but only
// to the profile that copy belongs to (see cloud_copy_owner).
void on_cloud_profile(AppState& st, const nlohmann::json& response);

// `f(st, args...)` as a server callback: it does nothing once `st` is gone or
// was started afresh (the answer belongs to an earlier run).
template <class F>
auto bound_to(AppState& st, F f) {
    return [alive = std::weak_ptr<const bool>(st.lifetime), s = &st, f](auto&&... args) {
        if (alive.expired()) return;
        f(*s, std::forward<decltype(args)>(args)...);
    };
}

// The same callbacks bound to `st` for the lobby client; they do nothing when
// they arrive after `st` is gone or was started afresh. The cloud callback
// also does nothing when a sync was started or confirmed after it was made
// (its copy may predate that sync).
BalanceCallback dust_award_callback(AppState& st);
DustCallback load_dust_callback(AppState& st);
CloudCallback cloud_callback(AppState& st);

// ---- Whose cloud copy the server holds ----
// The server keeps one copy per installation; these settings (under profile 0)
// say which local profile it belongs to. save_progress writes the id and
// "sending <token>" before each sync; the server's confirmation of that same
// sync turns the state into "stored <token>".
inline constexpr const char* CLOUD_PROFILE_ID_KEY = "cloud_profile_id";
inline constexpr const char* CLOUD_PROFILE_STATE_KEY = "cloud_profile_state";
// The locker mark (ProfileDB::read_locker_mark) of the latest sync's copy, as
// "mark <text>" or "none". A locker whose mark differs has changed here since:
// the cloud answer then leaves its drawings and scripts alone.
inline constexpr const char* CLOUD_LOCKER_MARK_KEY = "cloud_locker_mark";

// The profile whose copy the server is known to hold: the id of the latest
// sync once the server confirmed it. Absent when none was recorded, when the
// latest sync is unconfirmed (it may have failed, leaving an older profile's
// copy there) or when the record cannot be read.
std::optional<int> cloud_copy_owner(ProfileDB& db);
