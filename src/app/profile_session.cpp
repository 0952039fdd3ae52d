#include "app/profile_session.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <utility>

#include "platform/program_values.h"
#include "combat/fighter_scripts.h"
#include "combat/progression.h"
#include "combat/tuning.h"
#include "platform/background.h"
#include "render/scaling.h"
#include "storage/sprite_codec.h"
#include "storage/art_slots.h"
#include "platform/log_line.h"

using nlohmann::json;

namespace {

// ---- Play images ----

struct PlaySlot {
    const char* slot;
    int side;
    int min_level;  // Art Pass level that unlocks the slot in play
    SurfacePtr PlayPictures::*image;
};

const PlaySlot PLAY_SLOTS[] = {
    {"char", DRAW_SPRITE_SIZE, 1, &PlayPictures::character},
    {"proj", DRAW_PROJ_SIZE, 1, &PlayPictures::projectile},
    {"super", DRAW_SUPER_SIZE, AP_LEVEL_SUPER_ART, &PlayPictures::super},
    {"hyper", DRAW_HYPER_SIZE, AP_LEVEL_HYPER, &PlayPictures::hyper},
    {"accessory", DRAW_ACCESSORY_SIZE, AP_LEVEL_ACCESSORY_PET_SCRIPTS, &PlayPictures::accessory},
    {"pet", DRAW_PET_SIZE, AP_LEVEL_ACCESSORY_PET_SCRIPTS, &PlayPictures::pet},
};

// ---- Values from the database or the server, kept where the rules hold ----

int clamp_level(long long v) { return static_cast<int>(std::clamp<long long>(v, 1, ARTPASS_MAX_LEVEL)); }
int clamp_count(long long v) { return static_cast<int>(std::clamp<long long>(v, 0, INT_MAX)); }

// A damaged progress row must not break the Art Pass maths: the level stays in
// 1..30 and the counters are never negative.
ProgressRecord sane(ProgressRecord p) {
    p.ap_level = clamp_level(p.ap_level);
    p.ap_xp = clamp_count(p.ap_xp);
    p.total_kills = clamp_count(p.total_kills);
    p.total_games = clamp_count(p.total_games);
    p.best_kills = clamp_count(p.best_kills);
    p.ai_preset_tries = clamp_count(p.ai_preset_tries);
    return p;
}

// A whole number from a cloud answer, absent when missing or not a number.
std::optional<long long> whole_member(const json& r, const char* key) {
    auto it = r.find(key);
    if (it == r.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        auto u = it->get<unsigned long long>();
        return u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) {
        double d = it->get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        return static_cast<long long>(std::clamp(std::trunc(d), -9.0e18, 9.0e18));
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> text_list_member(const json& r, const char* key) {
    auto it = r.find(key);
    if (it == r.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const json& e : *it) {
        if (e.is_string()) out.push_back(e.get<std::string>());
    }
    return out;
}

std::vector<std::string> owned_only(const std::vector<std::string>& equipped, const std::vector<std::string>& owned) {
    std::vector<std::string> out;
    for (const std::string& id : equipped) {
        if (std::find(owned.begin(), owned.end(), id) != owned.end()) out.push_back(id);
    }
    return out;
}

// The profile's stored scripts (the store's reading rule); the default map
// when none are stored or the text is not a JSON object; absent when the row
// cannot be read.
std::optional<ActiveScripts> stored_scripts(ProfileDB& db, int pid) {
    RowRead<ActiveScripts> stored = db.read_active_scripts(pid);
    if (stored.failed) return std::nullopt;
    return stored.row ? std::move(*stored.row) : default_scripts();
}

// The play pictures, in PLAY_SLOTS order.
using PlayImages = std::array<SurfacePtr, std::size(PLAY_SLOTS)>;

// The play images of profile `pid` at Art Pass level `level`, or absent when a
// drawing cannot be read. A character or projectile without a picture that
// decodes plays with its starter art; the stored row is left as it is.
std::optional<PlayImages> read_play_images(ProfileDB& db, int pid, int level) {
    PlayImages out;
    for (size_t i = 0; i < std::size(PLAY_SLOTS); ++i) {
        const PlaySlot& s = PLAY_SLOTS[i];
        if (level < s.min_level) continue;
        RowRead<SurfacePtr> art = db.read_art(pid, s.slot);
        if (art.failed) return std::nullopt;
        SurfacePtr picture = art.row ? std::move(*art.row) : nullptr;
        if (!picture) picture = make_starter_art(s.slot);
        out[i] = fast_scale(picture.get(), s.side, s.side);
    }
    return out;
}

void show_play_images(AppState& st, PlayImages& images) {
    for (size_t i = 0; i < std::size(PLAY_SLOTS); ++i) st.pictures.*PLAY_SLOTS[i].image = std::move(images[i]);
}

// ---- The cloud copy's owner record ----

std::string new_sync_token() {
    static std::mt19937_64 gen{std::random_device{}()};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    return buf;
}

// Notes, before a sync is sent, whose copy it is and that it is not confirmed
// yet. Returns the sync's token, or absent when the note could not be written.
std::optional<std::string> note_cloud_copy_sending(ProfileDB& db, int pid) {
    std::string token = new_sync_token();
    // The locker the copy carries: a locker saved after this sync has a new
    // mark, and the copy's drawings no longer win over it.
    const RowRead<std::string> mark = db.read_locker_mark(pid);
    if (mark.failed) return std::nullopt;
    bool ok = db.edit_global_settings("note whose cloud copy is sent", [&](GlobalSettingsEdit& settings) {
        settings.put(CLOUD_PROFILE_ID_KEY, std::to_string(pid));
        settings.put(CLOUD_PROFILE_STATE_KEY, "sending " + token);
        settings.put(CLOUD_LOCKER_MARK_KEY, mark.row ? "mark " + *mark.row : std::string("none"));
    });
    if (!ok) return std::nullopt;
    return token;
}

// The server kept the sync `token` of profile `pid`: it becomes the known
// owner, unless a later sync has been started since (its own answer counts).
void confirm_cloud_copy(ProfileDB& db, int pid, const std::string& token) {
    db.edit_global_settings("note the stored cloud copy", [&](GlobalSettingsEdit& settings) {
        auto id = settings.get(CLOUD_PROFILE_ID_KEY);
        auto state = settings.get(CLOUD_PROFILE_STATE_KEY);
        if (id != std::to_string(pid) || state != "sending " + token) return;
        settings.put(CLOUD_PROFILE_STATE_KEY, "stored " + token);
    });
}

// The owner record as one value, to tell whether a sync happened meanwhile.
std::optional<std::string> cloud_record(ProfileDB& db) {
    auto id = db.read_global_setting(CLOUD_PROFILE_ID_KEY, "whose cloud copy is stored").row;
    auto state = db.read_global_setting(CLOUD_PROFILE_STATE_KEY, "whose cloud copy is stored").row;
    if (!id || !state) return std::nullopt;
    return *id + "|" + *state;
}

// Whether profile `pid`'s locker is still the one its last confirmed cloud
// copy carried. When either side cannot be read it counts as changed: the
// local drawings are kept.
bool locker_matches_cloud_copy(ProfileDB& db, int pid) {
    const RowRead<std::string> mark = db.read_locker_mark(pid);
    const RowRead<std::string> sent = db.read_global_setting(CLOUD_LOCKER_MARK_KEY, "the cloud copy's locker mark");
    if (mark.failed || sent.failed) return false;
    // A copy synced before marks were recorded matches a locker never saved since.
    if (!sent.row) return !mark.row;
    return *sent.row == (mark.row ? "mark " + *mark.row : std::string("none"));
}

// The cloud copy of the loaded profile as it stands, sent in the background;
// `token` is the sync's note, already written.
void send_cloud_copy(AppState& st, const std::string& token) {
    ProfileDB& db = *st.db;
    const int pid = *st.pid;
    CloudProfileUpload copy;
    copy.serial = *st.game_serial;
    copy.name = st.profile_name;
    copy.level = st.ap_level;
    copy.xp = st.ap_xp;
    copy.kills = st.total_kills;
    copy.games = st.total_games;
    copy.best_kills = st.best_kills;
    copy.dust = st.eraser_dust;
    copy.owned_items = st.owned_items;
    copy.equipped_items = st.equipped_items;
    copy.active_scripts = st.active_scripts;
    bool art_read = true;
    for (std::string_view slot : ART_SLOT_NAMES) {
        RowRead<SurfacePtr> art = db.read_art(pid, std::string(slot));
        art_read = art_read && !art.failed;
        if (!art.row || !*art.row) continue;
        if (auto text = surface_to_b64(art.row->get())) copy.art_data.emplace_back(std::string(slot), std::move(*text));
    }
    // A copy missing a drawing that could not be read would replace the
    // server's whole copy, drawing and all.
    if (!art_read) return;
    sync_cloud_profile_async(action_queue_of(st.shared), std::move(copy), bound_to(st, [pid, t = token](AppState& s) {
                                 if (s.db) confirm_cloud_copy(*s.db, pid, t);
                             }));
}

}  // namespace

// ---- Whose cloud copy ----

std::optional<int> cloud_copy_owner(ProfileDB& db) {
    auto id = db.read_global_setting(CLOUD_PROFILE_ID_KEY, "whose cloud copy is stored").row;
    auto state = db.read_global_setting(CLOUD_PROFILE_STATE_KEY, "whose cloud copy is stored").row;
    if (!id || !state || state->rfind("stored ", 0) != 0) return std::nullopt;
    // Profile ids are written as plain decimal text; anything else is not ours.
    if (id->empty() || id->size() > 10) return std::nullopt;
    long long v = 0;
    for (char c : *id) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > INT_MAX) return std::nullopt;
    return static_cast<int>(v);
}

// ---- Play images ----

bool refresh_play_images(AppState& st) {
    PlayImages images;
    if (st.pid && st.db) {
        std::optional<PlayImages> read = read_play_images(*st.db, *st.pid, st.ap_level);
        if (!read) return false;
        images = std::move(*read);
    }
    show_play_images(st, images);
    return true;
}

// ---- load_profile ----

ProfileLoad load_profile(AppState& st, int p_id) {
    const ProfileLoad not_loaded{false, PROFILE_READ_FAILED_TEXT};
    if (!st.db) return not_loaded;
    ProfileDB& db = *st.db;

    // Every row is read before the session or the database changes. A row that
    // cannot be read must not turn into defaults: the next save would write
    // them over the real progress, the mirrors and the cloud copy.
    RowRead<ProfileRow> row = db.read_profile(p_id);
    if (row.failed) return not_loaded;
    std::optional<ProgressRecord> progress = db.get_progress(p_id);
    if (!progress) return not_loaded;
    const ProgressRecord p = sane(*progress);
    std::optional<PlayImages> images = read_play_images(db, p_id, p.ap_level);
    if (!images) return not_loaded;
    std::optional<ActiveScripts> scripts = stored_scripts(db, p_id);
    if (!scripts) return not_loaded;
    // The installation's serial is made here when truly none is stored. The
    // balance read comes last, as it writes back a pruned equipped list.
    std::optional<std::string> serial = db.get_game_serial();
    if (!serial) return not_loaded;
    std::optional<DustState> dust = db.get_dust(p_id);
    if (!dust) return not_loaded;

    // A profile without drawings gets its starter drawings (already in play above).
    db._ensure_starter_art(p_id);

    st.pid = p_id;
    st.profile_name = row.row ? row.row->name : "Unknown";
    st.ap_level = p.ap_level;
    st.ap_xp = p.ap_xp;
    st.total_kills = p.total_kills;
    st.total_games = p.total_games;
    st.best_kills = p.best_kills;
    st.ai_preset_tries = p.ai_preset_tries;
    show_play_images(st, *images);
    st.active_scripts = std::move(*scripts);
    st.eraser_dust = dust->dust;
    st.owned_items = std::move(dust->owned_items);
    st.equipped_items = std::move(dust->equipped_items);
    st.game_serial = std::move(*serial);

    // The session is usable at once; the answers replace the local values later.
    if (st.game_serial && !st.game_serial->empty()) {
        fetch_dust_from_server(action_queue_of(st.shared), *st.game_serial, load_dust_callback(st));
        fetch_cloud_profile_async(action_queue_of(st.shared), *st.game_serial, cloud_callback(st));
    }
    return ProfileLoad{true, ""};
}

// ---- award_xp / save_progress ----

void award_xp(AppState& st, int kills) {
    kills = std::max(kills, 0);
    st.total_kills = clamp_count(static_cast<long long>(st.total_kills) + kills);
    st.total_games = clamp_count(static_cast<long long>(st.total_games) + 1);
    st.best_kills = std::max(st.best_kills, kills);

    const ArtPassProgress booked = add_artpass_kills({clamp_level(st.ap_level), st.ap_xp}, kills);
    st.ap_level = booked.level;
    st.ap_xp = booked.xp;
    save_progress(st);
}

void save_progress(AppState& st) {
    if (!st.pid || !st.db) return;
    ProfileDB& db = *st.db;
    const int pid = *st.pid;
    const bool online = st.game_serial && !st.game_serial->empty();

    // Whose copy is about to be sent is noted first, so that the mirror copy
    // the progress save makes carries the note too.
    std::optional<std::string> token;
    if (online) token = note_cloud_copy_sending(db, pid);

    db.save_progress(pid, st.ap_level, st.ap_xp, st.total_kills, st.total_games, st.best_kills, st.ai_preset_tries);
    if (!online) return;

    const std::string serial = *st.game_serial;
    start_background_task("submit_score_async",
                          [serial, name = st.profile_name, level = st.ap_level, kills = st.total_kills] {
                              submit_score_async(serial, name, level, kills);
                          });

    // Without the note, a copy landing on the server could later be taken for
    // another profile's; better not to send it this time.
    if (token) send_cloud_copy(st, *token);
}

void sync_cloud_copy(AppState& st) {
    if (!st.pid || !st.db || !st.game_serial || st.game_serial->empty()) return;
    if (std::optional<std::string> token = note_cloud_copy_sending(*st.db, *st.pid)) send_cloud_copy(st, *token);
}

// ---- Server answers ----

void on_dust_awarded(AppState& st, double dust) {
    if (!std::isfinite(dust)) return;
    st.eraser_dust = dust;
    if (st.pid && st.db) st.db->set_dust(*st.pid, dust);
}

void on_server_dust(AppState& st, double dust, const std::vector<std::string>& owned_items) {
    if (!std::isfinite(dust)) return;
    st.eraser_dust = dust;
    st.owned_items = owned_items;
    st.equipped_items = owned_only(st.equipped_items, st.owned_items);
    if (st.pid && st.db) st.db->set_dust(*st.pid, st.eraser_dust, st.owned_items, st.equipped_items);
}

void on_cloud_profile(AppState& st, const json& r) {
    if (!r.is_object()) return;
    auto ok = r.find("ok");
    if (ok == r.end() || !ok->is_boolean() || !ok->get<bool>()) return;
    if (!st.pid || !st.db) return;
    ProfileDB& db = *st.db;
    const int pid = *st.pid;
    // The server's one copy belongs to whichever profile synced it last; any
    // other profile keeps its own data.
    if (cloud_copy_owner(db) != pid) return;

    // 1. Every member present replaces the value of the same meaning.
    if (auto it = r.find("name"); it != r.end() && it->is_string()) st.profile_name = it->get<std::string>();
    if (auto v = whole_member(r, "level")) st.ap_level = clamp_level(*v);
    if (auto v = whole_member(r, "xp")) st.ap_xp = clamp_count(*v);
    if (auto v = whole_member(r, "kills")) st.total_kills = clamp_count(*v);
    if (auto v = whole_member(r, "games")) st.total_games = clamp_count(*v);
    if (auto v = whole_member(r, "best_kills")) st.best_kills = clamp_count(*v);
    if (auto it = r.find("dust"); it != r.end() && it->is_number() && std::isfinite(it->get<double>())) {
        st.eraser_dust = it->get<double>();
    }
    if (auto v = text_list_member(r, "owned_items")) st.owned_items = std::move(*v);
    if (auto v = text_list_member(r, "equipped_items")) st.equipped_items = std::move(*v);
    st.equipped_items = owned_only(st.equipped_items, st.owned_items);
    const bool locker_is_cloud = locker_matches_cloud_copy(db, pid);
    if (auto it = r.find("active_scripts"); locker_is_cloud && it != r.end() && it->is_object()) {
        ActiveScripts scripts;
        for (const auto& [trigger, block] : it->items()) {
            if (block.is_string()) scripts[trigger] = block.get<std::string>();
        }
        st.active_scripts = std::move(scripts);
    }

    // 2, 3. Progress and the balance are stored; name and scripts stay in memory.
    db.save_progress(pid, st.ap_level, st.ap_xp, st.total_kills, st.total_games, st.best_kills, st.ai_preset_tries);
    db.set_dust(pid, st.eraser_dust, st.owned_items, st.equipped_items);

    // 4. Drawings that decode are stored; others, and unknown slots, are
    // skipped. A locker saved here since the copy was synced (a studio edit,
    // a trade) wins: its drawings are kept.
    if (!locker_is_cloud) return;
    auto art = r.find("art_data");
    if (art == r.end() || !art->is_object()) return;
    for (const auto& [slot, text] : art->items()) {
        if (!art_slot_index(slot) || !text.is_string()) continue;
        SurfacePtr image = b64_to_surface(text.get_ref<const std::string&>());
        if (image) db.save_art(pid, slot, image.get());
    }
}

BalanceCallback dust_award_callback(AppState& st) {
    return bound_to(st, [](AppState& s, double d) { on_dust_awarded(s, d); });
}

DustCallback load_dust_callback(AppState& st) {
    return bound_to(st, [](AppState& s, double d, const std::vector<std::string>& oi) { on_server_dust(s, d, oi); });
}

CloudCallback cloud_callback(AppState& st) {
    // A copy fetched before a sync may be older than that sync: it is applied
    // only when no sync was started or confirmed since the request left.
    std::optional<std::string> seen = st.db ? cloud_record(*st.db) : std::nullopt;
    return bound_to(st, [seen](AppState& s, const json& r) {
        if (!s.db || cloud_record(*s.db) != seen) return;
        on_cloud_profile(s, r);
    });
}
