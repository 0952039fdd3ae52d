// The single gateway to the local database: one method per stored fact (game
// serial, installation settings, profiles, progress, drawings and the whole
// locker, active scripts, friends, the cached Vorivo Duvu state, presets). No
// other code speaks SQL to the database. Every change is its own committed
// transaction with bound parameters; most are followed by a refresh of the
// backup copies, which are written in the background (see BackupWriter).
//
// A change the database refuses (full disk, read-only folder) never ends the
// game: it is rolled back, reported on standard output with the "[Inkclash] "
// prefix, and the method answers false / absent. Nothing is cached here, so the
// caller's next change simply tries again. A read that fails is reported too,
// and the reads whose answer may be written back tell it apart from a missing
// row (absent / RowRead::failed), so a failure is never stored as defaults.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "platform/surface.h"
#include "storage/backup_writer.h"
#include "storage/db_location.h"
#include "storage/global_settings_edit.h"
#include "storage/preset_data.h"

// Art Pass level, experience, total kills, total games, best kills, AI tries left.
struct ProgressRecord {
    int ap_level = 1;
    int ap_xp = 0;
    int total_kills = 0;
    int total_games = 0;
    int best_kills = 0;
    int ai_preset_tries = 3;
    bool operator==(const ProgressRecord&) const = default;
};

// A finished solo match's survival booked against the profile's best, in frames.
struct SurvivalRecord {
    std::optional<int> previous;  // the best before this match; absent when none was stored (or none readable)
    int best = 0;                 // the best now
};

struct ProfileListEntry {
    int id = 0;
    std::string name;
    std::string display_color;
    double last_played = 0.0;
    int ap_level = 1;
    int total_kills = 0;
};

struct ProfileRow {
    int id = 0;
    std::string name;
    std::string display_color;
};

struct FriendEntry {
    int id = 0;
    std::string name;
    std::string address;  // join code or dotted IPv4 address, as typed
};

struct DustState {
    double dust = 0.0;
    std::vector<std::string> owned_items;
    std::vector<std::string> equipped_items;  // always a subset of owned_items
};

struct PresetListEntry {
    int id = 0;
    std::string name;
    int is_builtin = 0;
    double created_at = 0.0;
};

// The answer of a read that may find no row: `row` is absent when there is
// none. `failed` means the database could not answer; then `row` says nothing,
// and the caller must neither take it for a missing row nor write in its place.
template <class T>
struct RowRead {
    bool failed = false;
    std::optional<T> row;
};

inline constexpr const char* DEFAULT_PROFILE_COLOR = "60,120,255";

// The starter drawing of an art slot ("char": a blue stick figure, "proj": an
// orange ball); absent for the other slots.
SurfacePtr make_starter_art(const std::string& art_type);

class ProfileDB;
// SQLite's connection; only storage/ sees its API.
struct sqlite3;

// Writes the rows every database must hold once its tables exist (the game
// hands in the writer of its built-in presets).
using DbSeeder = std::function<void(ProfileDB&)>;

class ProfileDB {
public:
    // Opens the program's database (init_db on the running program's locations);
    // `seed` writes the rows every database holds (the built-in presets).
    explicit ProfileDB(const DbSeeder& seed = {});
    // Opens the database at the given locations (tests, tools).
    explicit ProfileDB(const DbLocations& where, const DbSeeder& seed = {});
    ~ProfileDB();
    ProfileDB(const ProfileDB&) = delete;
    ProfileDB& operator=(const ProfileDB&) = delete;

    // ---- Installation ----
    // The stored game serial; a new one is made and stored only when none is
    // stored. Absent when the stored one cannot be read (nothing is written then).
    std::optional<std::string> get_game_serial();

    // ---- Installation-wide settings (profile 0) ----
    // The stored text under `key`; `row` is absent when none is stored. A
    // failed read is reported as "Could not read <what>".
    RowRead<std::string> read_global_setting(const std::string& key, const char* what);
    // Stores `value` under `key`; a refusal is reported as "Could not <what>".
    // Mirrors when `mirror` is set.
    bool store_global_setting(const std::string& key, const std::string& value, const char* what, bool mirror);
    // Runs `body` over the settings as one transaction, for a read-then-write
    // that no other copy of the game may split. When a statement fails or
    // `body` throws, nothing of it is kept (reported as "Could not <what>").
    // No mirrors.
    bool edit_global_settings(const char* what, const std::function<void(GlobalSettingsEdit&)>& body);

    // ---- Friends ----
    std::vector<FriendEntry> list_friends(int pid);
    bool add_friend(int pid, const std::string& name, const std::string& address);
    bool delete_friend(int friend_id);

    // ---- Profiles ----
    // Starter "char" and "proj" drawings where those slots have no row. A
    // stored drawing is never replaced, not even one that does not decode; when
    // the check itself fails nothing is written.
    void _ensure_starter_art(int pid);
    // All profiles, most recently played first.
    std::vector<ProfileListEntry> list_profiles();
    // Every profile other than `pid`, in ascending id (the world opponents);
    // what could be read when the read fails (reported).
    std::vector<ProfileRow> list_other_profiles(int pid);
    // The new profile's id (with a default progress row and starter art), or absent when refused.
    std::optional<int> create_profile(const std::string& name, const std::string& color = DEFAULT_PROFILE_COLOR);
    // Removes every row of the profile (drawings, settings, progress, the profile,
    // friends, the dust cache and its own presets) in one transaction.
    bool delete_profile(int pid);
    // The profile row; absent when there is none or it cannot be read (shown as
    // such). Callers that go on to write use read_profile.
    std::optional<ProfileRow> get_profile(int pid);
    RowRead<ProfileRow> read_profile(int pid);
    // Sets the name and/or colour when given and not empty.
    bool update_profile(int pid, const std::optional<std::string>& name, const std::optional<std::string>& color);

    // ---- Progress ----
    // The stored row, or the defaults when the profile has none; absent when
    // the row cannot be read.
    std::optional<ProgressRecord> get_progress(int pid);
    bool save_progress(int pid, int level, int xp, int total_kills, int total_games, int best_kills, int tries = 3);

    // ---- Best solo survival ----
    // The profile's longest survival in a solo match, in frames, kept in its
    // "best_survival_frames" setting. `row` is absent when none is stored or
    // the stored text is not a whole number of frames (then it counts as none).
    RowRead<int> read_best_survival(int pid);
    // Books a finished match's survival (negative counts as 0): in one
    // transaction the stored best is read and replaced when `frames` beats it
    // or none readable is stored; mirrored when it wrote. Absent when the
    // database refused (nothing changed).
    std::optional<SurvivalRecord> record_survival(int pid, int frames);

    // ---- Drawings ----
    // An absent image deletes the slot's row.
    bool save_art(int pid, const std::string& art_type, const SDL_Surface* image);
    // The decoded drawing; absent when there is no row, the stored text does not
    // decode or cannot be read. Callers that go on to write use read_art.
    SurfacePtr load_art(int pid, const std::string& art_type);
    // The slot's row: `row` holds the decoded picture, or an empty handle when
    // the stored text does not decode (the row still exists and stays).
    RowRead<SurfacePtr> read_art(int pid, const std::string& art_type);

    // ---- Locker: the six drawings and the active scripts ----
    // Writes the locker in one transaction followed by one refresh of the
    // backup copies. `pictures` maps slot index 0..5 to a picture: a slot not
    // in the map keeps its stored picture (the studio leaves alone the slots
    // whose stored picture it could not read), a null picture removes it.
    // Absent `scripts` keep the stored ones. When the database refuses any of
    // it, or a picture cannot be encoded, nothing is written: the previous
    // locker stays whole.
    bool save_locker(int pid, const std::map<int, const SDL_Surface*>& pictures,
                     const std::optional<std::map<std::string, std::string>>& scripts);
    // The profile's stored scripts under the one reading rule of
    // parse_stored_scripts: only the four triggers with text values. `row` is
    // absent when none are stored or the stored text is not a JSON object.
    RowRead<std::map<std::string, std::string>> read_active_scripts(int pid);
    // The profile's locker mark: a new random text written by every locker
    // save, in the same transaction. Equal marks mean an unchanged locker (a
    // cloud copy tells by it whether its drawings are still the local ones).
    // `row` is absent when the locker was never saved with a mark.
    RowRead<std::string> read_locker_mark(int pid);

    // ---- Vorivo Duvu cache ----
    // The stored state with equipped items that are not owned removed (and the
    // pruned list written back); (0.0, empty, empty) when the profile has no
    // row; absent when the row cannot be read.
    std::optional<DustState> get_dust(int pid);
    // Absent lists keep the stored ones. Nothing is written when the stored
    // state cannot be read first.
    bool set_dust(int pid, double dust, const std::optional<std::vector<std::string>>& owned = std::nullopt,
                  const std::optional<std::vector<std::string>>& equipped = std::nullopt);
    // Keeps the owned ones of `items`, in the given order.
    bool set_equipped_items(int pid, const std::vector<std::string>& items);

    // ---- Presets ----
    // `images` maps slot index 0..5 to a picture (missing or null slots are left
    // out); `scripts` is the profile's active scripts. A picture that cannot be
    // encoded fails the whole save: nothing is written. With `replace`, the
    // profile's own presets of that name go in the same transaction (built-in
    // ones never do), so at most one preset of the name is left.
    bool save_preset(int pid, const std::string& name, const std::map<int, SDL_Surface*>& images,
                     const std::map<std::string, std::string>& scripts, bool replace = false);
    // The profile's presets and every built-in one: built-in first, newest first in each group.
    std::vector<PresetListEntry> list_presets(int pid);
    std::optional<PresetData> load_preset_data(int preset_id);
    // Built-in presets are never deleted.
    bool delete_preset(int preset_id);
    // Whether a built-in preset has exactly this name.
    bool preset_exists(const std::string& name);
    // In one transaction, for each of `names` without a built-in row of that
    // name: inserts a built-in preset (owner 0, created now) whose data text is
    // `make_data(name)`, called only for the missing ones. False when refused
    // (nothing changed, reported). No mirrors.
    bool add_builtin_presets(const std::vector<std::string>& names,
                             const std::function<std::string(const std::string&)>& make_data);

    // Returns once the backup copies of every change so far are written.
    void wait_for_backups();
    // In the page: the browser refused to store the database after the
    // latest change, so what changed since is lost when the page closes.
    bool page_copy_refused() const { return backups_.page_copy_refused(); }
    // Waits for the backup copies, closes the connection and gives back the
    // lock on the database; every later call answers its default (reads: failed).
    void close();
    bool is_open() const { return con != nullptr; }

    const DbLocations& where() const { return where_; }

private:
    // Test fixtures reach the connection to set up rows no method writes.
    friend struct StoreTestAccess;

    // Runs `body` in one transaction and commits; on failure rolls back and
    // reports "Could not <what>". Mirrors afterwards when asked.
    bool change(const char* what, bool mirror, const std::function<void()>& body);
    // Runs a read; on failure reports and returns false.
    bool read(const char* what, const std::function<void()>& body);
    // Hands an image of the database as it stands to the backup writer.
    void backup_local_db();

    DbLocations where_;
    // Held from opening to closing: tells other copies of the game that this
    // one has the database open (see init_db).
    FileLock lock_;
    // The open connection, used on the frame thread only. Between calls it is
    // in autocommit mode. Null once closed.
    sqlite3* con = nullptr;
    // Writes the backup copies off the frame thread; it reports the copies
    // that fail, once each.
    BackupWriter backups_;
    std::optional<std::string> unsaved_serial_;
};

// A new game serial: "IC-" and three groups of four characters from A-Z and 0-9.
std::string make_game_serial();
