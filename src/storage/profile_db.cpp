/*
 * Keeps profiles, drawings, progress, presets and settings in one SQLite database and turns
 * database errors into log lines and return values. Writes go through change, which runs a body
 * inside a transaction and hands each commit to the backup writer; lookups go through read, which
 * has the same error handling but opens no transaction. Pictures are encoded before a write
 * transaction starts, to keep it short. SQLite does not nest transactions, so a body given to
 * change must not call another method that goes through change. Once close has run, both wrappers
 * report failure instead of touching the connection.
 */
#include "storage/profile_db.h"


#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/crypto.h"
#include "platform/draw.h"
#include "storage/database.h"
#include "storage/db_backup.h"
#include "storage/json_text.h"
#include "storage/sprite_codec.h"
#include "storage/sql_statement.h"
#include "storage/stored_scripts.h"
#include "storage/art_slots.h"
#include "platform/log_line.h"

namespace {

// Uses the wall clock because the values are stored and compared across runs; a steady clock has
// no fixed starting point.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// SQLite integers are 64 bits wide, so values outside int are pinned to its ends instead of
// wrapping: 3000000000 becomes 2147483647.
int as_int(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A stored JSON array of item ids; anything else (empty, null, broken) reads as empty.
std::vector<std::string> parse_id_list(const std::optional<std::string>& text) {
    std::vector<std::string> out;
    if (!text || text->empty()) return out;
    nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return out;
    for (const auto& e : j) {
        // An element that is not text is skipped and the rest of the list is kept in its order.
        if (e.is_string()) out.push_back(e.get<std::string>());
    }
    return out;
}

constexpr const char* BEST_SURVIVAL_KEY = "best_survival_frames";

// A stored frame count: decimal digits only, within int. Anything else (empty,
// signed, fractional, words, too large) is no count.
std::optional<int> parse_stored_frames(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    const char* first = text->data();
    const char* last = first + text->size();
    // The digits are checked first because from_chars by itself would accept a leading minus sign,
    // so "-5" has to be turned away here.
    if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // A number too large for int, such as "99999999999", ends up here as a range error and counts
    // as no record.
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// Writes the form parse_id_list reads back, with the ids in the order given.
std::string id_list_text(const std::vector<std::string>& ids) {
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (const auto& s : ids) j.push_back(s);
    return json_text(j);
}

SurfacePtr starter_character() {
    SurfacePtr s = make_surface(120, 120);
    const Color c(60, 120, 255);
    // The head is centred at y 35 with radius 18, so it ends at y 53, where the body line starts;
    // moving one means moving the other.
    draw_circle(s.get(), c, Vec2{60, 35}, 18, 3);
    draw_line(s.get(), c, Vec2{60, 53}, Vec2{60, 95}, 3);
    draw_line(s.get(), c, Vec2{60, 68}, Vec2{40, 85}, 3);
    draw_line(s.get(), c, Vec2{60, 68}, Vec2{80, 85}, 3);
    draw_line(s.get(), c, Vec2{60, 95}, Vec2{45, 118}, 3);
    draw_line(s.get(), c, Vec2{60, 95}, Vec2{75, 118}, 3);
    return s;
}

SurfacePtr starter_projectile() {
    SurfacePtr s = make_surface(32, 32);
    draw_circle(s.get(), Color(255, 100, 50), Vec2{16, 16}, 12);
    // Drawn second, because it lies inside the larger circle and would be covered by it in the
    // other order.
    draw_circle(s.get(), Color(255, 220, 0), Vec2{16, 16}, 6);
    return s;
}

// A fresh locker mark: 16 hex digits from the system's random source (the
// clock mixed in should that fail), never equal to an earlier one in practice.
std::string new_locker_mark() {
    uint64_t v = 0;
    if (!crypto::random_bytes(&v, sizeof v)) {
        std::random_device rd;
        // One draw fills the upper 32 bits and one the lower 32, and the steady clock is then
        // mixed over the result.
        v = (uint64_t(rd()) << 32) ^ uint64_t(rd()) ^
            uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    char buf[24];
    // Padding with zeros keeps the mark at 16 digits even for small values, and the buffer has
    // room for these and the terminator.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

// An unknown type gives null. Note that save_art takes a null picture as a request to delete the
// row, so callers should pass a known type on to it.
SurfacePtr make_starter_art(const std::string& art_type) {
    if (art_type == "char") return starter_character();
    if (art_type == "proj") return starter_projectile();
    return nullptr;
}

std::string make_game_serial() {
    static constexpr char CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Uniform over the 36 characters: bytes of 252 and above are drawn again.
    auto next_char = []() -> char {
        for (;;) {
            unsigned char b = 0;
            if (!crypto::random_bytes(&b, 1)) {
                static std::random_device rd;
                b = static_cast<unsigned char>(rd());
            }
            // 252 is 7 times 36, so each character is reached by exactly seven byte values. Taking
            // 252 to 255 as well would give A to D an eighth one and make them more frequent.
            if (b < 252) return CHARS[b % 36];
        }
    };
    std::string s = "IC";
    // Three groups of a dash and four characters follow the prefix, 17 characters in all, in the
    // shape IC-XXXX-XXXX-XXXX.
    for (int g = 0; g < 3; ++g) {
        s += '-';
        for (int k = 0; k < 4; ++k) s += next_char();
    }
    return s;
}

ProfileDB::ProfileDB(const DbSeeder& seed) : ProfileDB(current_db_locations(), seed) {}

ProfileDB::ProfileDB(const DbLocations& where, const DbSeeder& seed) : where_(where), backups_(where_) {
    con = init_db(where_, &lock_);
    // The seeder runs after the connection is open, so it can call this object's own methods. An
    // empty function is skipped.
    if (seed) seed(*this);
}

ProfileDB::~ProfileDB() { close(); }

void ProfileDB::wait_for_backups() { backups_.finish(); }

void ProfileDB::close() {
    // Nothing handed to the backup writer is lost at exit.
    backups_.finish();
    // close_v2 also finishes the job when a caller still holds a statement.
    if (con) sqlite3_close_v2(con);
    // A null connection is what makes later calls to change and read fail with a logged error, and
    // what keeps a second close, such as the destructor's, from closing the handle twice.
    con = nullptr;
    // Given up last, after the backup writer has finished and the connection has been closed.
    lock_.release();
}

// Runs the body between BEGIN IMMEDIATE and COMMIT and returns true only after the commit
// succeeded. The immediate form takes SQLite's write lock at the start, so what the body reads
// cannot be changed by another connection before its own writes land. A body that returns early
// still commits; only an exception rolls back. Variables the body has set keep their values even
// when the commit fails, so callers must look at the result first.
bool ProfileDB::change(const char* what, bool mirror, const std::function<void()>& body) {
    try {
        if (!con) throw SqlError(SQLITE_MISUSE, "the database is closed");
        sql_exec(con, "BEGIN IMMEDIATE");
        try {
            body();
            sql_exec(con, "COMMIT");
        } catch (...) {
            // SQLite ends the transaction itself on some errors, and a ROLLBACK would then fail,
            // hence the autocommit check. The plain sqlite3_exec call ignores its own result, so
            // the first exception is the one that gets logged.
            if (!sqlite3_get_autocommit(con)) sqlite3_exec(con, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const std::exception& e) {
        log_game_line(std::string("Could not ") + what + ": " + e.what());
        return false;
    }
    // Every commit is flushed to the disk by the backup writer; the mirrored
    // ones also hand it an image for the copies.
    if (mirror) {
        backup_local_db();
    } else {
        backups_.submit(std::nullopt);
    }
    return true;
}

// Gives the body no transaction, so two statements in it may see different states of the database.
// On failure the captured variables may be partly filled: the list methods return the rows
// gathered up to then, while others use the result to tell an error from a missing row.
bool ProfileDB::read(const char* what, const std::function<void()>& body) {
    try {
        if (!con) throw SqlError(SQLITE_MISUSE, "the database is closed");
        body();
        return true;
    } catch (const std::exception& e) {
        log_game_line(std::string("Could not read ") + what + ": " + e.what());
        return false;
    }
}

void ProfileDB::backup_local_db() {
    if (!con) return;
    std::optional<std::string> image = database_snapshot(con);
    if (!image) log_game_line("Could not copy the database for its backup copies: " + sql_error_text(con));
    // Submitted even when the snapshot failed. The empty image is the same request change makes
    // for a commit without a mirror, so the flush to disk is still asked for.
    backups_.submit(std::move(image));
}

// ---- Installation-wide settings ----

RowRead<std::string> ProfileDB::read_global_setting(const std::string& key, const char* what) {
    // The failed flag separates an error from plain absence: a missing key and a stored NULL both
    // leave the row empty with the flag unset.
    RowRead<std::string> out;
    out.failed = !read(what, [&] {
        SqlStatement st(con, "SELECT value FROM settings WHERE profile_id = 0 AND key = ?");
        st.bind(1, key);
        if (st.step()) out.row = st.optional_text_at(0);
    });
    if (out.failed) out.row.reset();
    return out;
}

bool ProfileDB::store_global_setting(const std::string& key, const std::string& value, const char* what, bool mirror) {
    return change(what, mirror, [&] { GlobalSettingsEdit(con).put(key, value); });
}

bool ProfileDB::edit_global_settings(const char* what, const std::function<void(GlobalSettingsEdit&)>& body) {
    return change(what, false, [&] {
        // The edit object lives only as long as this body, so the callback must not keep a
        // reference to it. Reads and writes made through it share the one transaction, and an
        // exception from the callback undoes them all.
        GlobalSettingsEdit edit(con);
        body(edit);
    });
}

// ---- Installation ----

std::optional<std::string> ProfileDB::get_game_serial() {
    std::optional<std::string> stored;
    bool ok = read("the game serial", [&] {
        SqlStatement st(con, "SELECT value FROM settings WHERE profile_id = 0 AND key = 'game_serial'");
        if (st.step()) stored = st.optional_text_at(0);
    });
    // The serial keys the installation's balance, items and cloud copy on the
    // server: one that could not be read must never be replaced by a new one.
    if (!ok) return std::nullopt;
    // An empty stored serial is treated like a missing one, here and in the second look inside the
    // write.
    if (stored && !stored->empty()) return *stored;
    // One serial per installation: a serial that could not be stored yet is
    // kept and offered again, so it does not change between calls.
    if (!unsaved_serial_) unsaved_serial_ = make_game_serial();
    std::string serial = *unsaved_serial_;
    bool stored_now = change("store the game serial", false, [&] {
        // Looked at again inside the write: another copy of the game may have
        // stored one since, and that one stays.
        SqlStatement q(con, "SELECT value FROM settings WHERE profile_id = 0 AND key = 'game_serial'");
        if (q.step()) {
            std::optional<std::string> other = q.optional_text_at(0);
            if (other && !other->empty()) {
                serial = *other;
                // Leaving early commits a transaction that wrote nothing, which counts as success,
                // so the unsaved serial is dropped in favour of the stored one.
                return;
            }
        }
        SqlStatement st(con, "INSERT OR REPLACE INTO settings (profile_id, key, value) VALUES (0, 'game_serial', ?)");
        st.bind(1, serial).run();
    });
    // Forgotten only after a successful commit. After a failed one the next call tries to store
    // the same serial again.
    if (stored_now) unsaved_serial_.reset();
    return serial;
}

// ---- Friends ----

std::vector<FriendEntry> ProfileDB::list_friends(int pid) {
    // If the read breaks off, the caller gets the friends gathered so far; the error itself
    // appears only in the log.
    std::vector<FriendEntry> out;
    read("the friends", [&] {
        SqlStatement st(con, "SELECT id, name, ip_address FROM friends WHERE profile_id = ? ORDER BY id ASC");
        st.bind(1, pid);
        while (st.step()) out.push_back({as_int(st.int_at(0)), st.text_at(1), st.text_at(2)});
    });
    return out;
}

bool ProfileDB::add_friend(int pid, const std::string& name, const std::string& address) {
    return change("save the friend", true, [&] {
        SqlStatement st(con, "INSERT INTO friends (profile_id, name, ip_address) VALUES (?, ?, ?)");
        st.bind(1, pid).bind(2, name).bind(3, address).run();
    });
}

bool ProfileDB::delete_friend(int friend_id) {
    return change("delete the friend", true, [&] {
        SqlStatement st(con, "DELETE FROM friends WHERE id = ?");
        st.bind(1, friend_id).run();
    });
}

// ---- Profiles ----

void ProfileDB::_ensure_starter_art(int pid) {
    // Only a slot without a row is missing. A drawing that does not decode
    // stays stored (its bytes may yet be rescued; starter art over it would
    // lose them for good); the game shows starter art in its place until the
    // studio saves the slot.
    for (const char* slot : {"char", "proj"}) {
        bool has_row = false;
        bool ok = read("the drawings", [&] {
            SqlStatement st(con, "SELECT 1 FROM drawn_art WHERE profile_id = ? AND art_type = ?");
            st.bind(1, pid).bind(2, slot);
            has_row = st.step();
        });
        // A failed lookup must not pass for an empty slot, or starter art would replace a drawing
        // that is there. The temporary surface lives until the end of this statement, which covers
        // the whole save_art call.
        if (ok && !has_row) save_art(pid, slot, make_starter_art(slot).get());
    }
}

std::vector<ProfileListEntry> ProfileDB::list_profiles() {
    std::vector<ProfileListEntry> out;
    read("the profiles", [&] {
        // The left join keeps a profile that has no progress row and shows it with level 1 and 0
        // kills. Profiles played at the same moment are listed with the higher id first.
        SqlStatement st(con,
                        "SELECT p.id, p.name, p.display_color, p.last_played, "
                        "COALESCE(g.ap_level, 1), COALESCE(g.total_kills, 0) "
                        "FROM profiles p LEFT JOIN progress g ON g.profile_id = p.id "
                        "ORDER BY p.last_played DESC, p.id DESC");
        while (st.step()) {
            out.push_back({as_int(st.int_at(0)), st.text_at(1), st.text_at(2, DEFAULT_PROFILE_COLOR),
                           st.real_at(3), as_int(st.int_at(4, 1)), as_int(st.int_at(5, 0))});
        }
    });
    return out;
}

std::vector<ProfileRow> ProfileDB::list_other_profiles(int pid) {
    std::vector<ProfileRow> out;
    read("the opponent profiles", [&] {
        SqlStatement st(con, "SELECT id, name, display_color FROM profiles WHERE id != ? ORDER BY id");
        st.bind(1, pid);
        while (st.step()) out.push_back({as_int(st.int_at(0)), st.text_at(1), st.text_at(2, DEFAULT_PROFILE_COLOR)});
    });
    return out;
}

std::optional<int> ProfileDB::create_profile(const std::string& name, const std::string& color) {
    int64_t id = 0;
    // The profile and its progress row are created together or not at all. No mirror copy is asked
    // for yet, because the starter drawings are still to come.
    bool ok = change("create the profile", false, [&] {
        double now = now_seconds();
        SqlStatement st(con, "INSERT INTO profiles (name, display_color, created_at, last_played) VALUES (?, ?, ?, ?)");
        st.bind(1, name).bind(2, color).bind(3, now).bind(4, now).run();
        // Must be read before the next insert, since SQLite reports the row id of the latest one
        // on the connection.
        id = sqlite3_last_insert_rowid(con);
        SqlStatement pr(con, "INSERT INTO progress (profile_id) VALUES (?)");
        pr.bind(1, id).run();
    });
    if (!ok) return std::nullopt;
    // Called after the commit because save_art opens a transaction of its own for each drawing. A
    // drawing that cannot be stored does not undo the new profile.
    _ensure_starter_art(as_int(id));
    // Makes sure the copies include the new profile even when no starter drawing was written.
    backup_local_db();
    return as_int(id);
}

bool ProfileDB::delete_profile(int pid) {
    if (pid <= 0) return false;  // id 0 owns the installation's own rows, never a profile
    return change("delete the profile", true, [&] {
        // Each statement must have exactly one placeholder, which takes the profile id in the loop
        // below. They run in a single transaction, so a failure part way leaves the profile whole.
        // Built-in presets are kept.
        const char* statements[] = {
            "DELETE FROM drawn_art WHERE profile_id = ?",
            "DELETE FROM settings WHERE profile_id = ?",
            "DELETE FROM progress WHERE profile_id = ?",
            "DELETE FROM profiles WHERE id = ?",
            "DELETE FROM friends WHERE profile_id = ?",
            "DELETE FROM dust_cache WHERE profile_id = ?",
            "DELETE FROM presets WHERE profile_id = ? AND is_builtin = 0",
        };
        for (const char* sql : statements) SqlStatement(con, sql).bind(1, pid).run();
    });
}

std::optional<ProfileRow> ProfileDB::get_profile(int pid) { return read_profile(pid).row; }

RowRead<ProfileRow> ProfileDB::read_profile(int pid) {
    RowRead<ProfileRow> out;
    out.failed = !read("the profile", [&] {
        SqlStatement st(con, "SELECT id, name, display_color FROM profiles WHERE id = ?");
        st.bind(1, pid);
        if (st.step()) out.row = ProfileRow{as_int(st.int_at(0)), st.text_at(1), st.text_at(2, DEFAULT_PROFILE_COLOR)};
    });
    if (out.failed) out.row.reset();
    return out;
}

bool ProfileDB::update_profile(int pid, const std::optional<std::string>& name, const std::optional<std::string>& color) {
    return change("update the profile", true, [&] {
        // An absent or empty name leaves the stored one alone, and the colour follows the same
        // rule. When both are given they change together.
        if (name && !name->empty()) SqlStatement(con, "UPDATE profiles SET name = ? WHERE id = ?").bind(1, *name).bind(2, pid).run();
        if (color && !color->empty()) {
            SqlStatement(con, "UPDATE profiles SET display_color = ? WHERE id = ?").bind(1, *color).bind(2, pid).run();
        }
    });
}

// ---- Progress ----

std::optional<ProgressRecord> ProfileDB::get_progress(int pid) {
    // A profile without a progress row gets the default record, while a failed read gives no
    // record. Callers need that difference so that they do not save defaults over real progress.
    ProgressRecord r;
    bool ok = read("the progress", [&] {
        SqlStatement st(con,
                        "SELECT ap_level, ap_xp, total_kills, total_games, best_kills, ai_preset_tries "
                        "FROM progress WHERE profile_id = ?");
        st.bind(1, pid);
        if (st.step()) {
            // The default record supplies the fallback for each column, so a NULL counts as if it
            // had never been set.
            const ProgressRecord d;
            r = ProgressRecord{as_int(st.int_at(0, d.ap_level)),    as_int(st.int_at(1, d.ap_xp)),
                               as_int(st.int_at(2, d.total_kills)), as_int(st.int_at(3, d.total_games)),
                               as_int(st.int_at(4, d.best_kills)),  as_int(st.int_at(5, d.ai_preset_tries))};
        }
    });
    if (!ok) return std::nullopt;
    return r;
}

bool ProfileDB::save_progress(int pid, int level, int xp, int total_kills, int total_games, int best_kills, int tries) {
    return change("save the progress", true, [&] {
        // The values are matched to the table's columns by position, so a change in the column
        // order or number has to be repeated here. The whole row is replaced, which means the
        // caller must pass all the figures and not only the changed ones.
        SqlStatement st(con, "INSERT OR REPLACE INTO progress VALUES (?, ?, ?, ?, ?, ?, ?)");
        st.bind(1, pid).bind(2, level).bind(3, xp).bind(4, total_kills).bind(5, total_games).bind(6, best_kills);
        st.bind(7, tries).run();
        // Part of the same transaction, so the order of list_profiles follows the latest saved
        // progress.
        SqlStatement(con, "UPDATE profiles SET last_played = ? WHERE id = ?").bind(1, now_seconds()).bind(2, pid).run();
    });
}

// ---- Best solo survival ----

RowRead<int> ProfileDB::read_best_survival(int pid) {
    RowRead<int> out;
    std::optional<std::string> text;
    out.failed = !read("the best survival time", [&] {
        SqlStatement st(con, "SELECT value FROM settings WHERE profile_id = ? AND key = ?");
        st.bind(1, pid).bind(2, BEST_SURVIVAL_KEY);
        if (st.step()) text = st.optional_text_at(0);
    });
    // Stored text that is not a valid count gives no row, just like a missing one, but is not
    // reported as a failure.
    if (!out.failed) out.row = parse_stored_frames(text);
    return out;
}

std::optional<SurvivalRecord> ProfileDB::record_survival(int pid, int frames) {
    // A negative count becomes 0, because parse_stored_frames rejects a sign and could not read
    // the value back.
    frames = std::max(frames, 0);
    SurvivalRecord record;
    bool wrote = false;
    // Read and written in one go: the best of a concurrent match is never undone.
    const bool ok = change("save the best survival time", false, [&] {
        record = SurvivalRecord{};
        wrote = false;
        SqlStatement q(con, "SELECT value FROM settings WHERE profile_id = ? AND key = ?");
        q.bind(1, pid).bind(2, BEST_SURVIVAL_KEY);
        if (q.step()) record.previous = parse_stored_frames(q.optional_text_at(0));
        record.best = record.previous ? std::max(*record.previous, frames) : frames;
        // With 900 stored, a run of 700 reports 900 as best and writes nothing. With nothing
        // stored, or with unreadable text, the 700 becomes the best and is written.
        if (record.previous && *record.previous >= frames) return;
        SqlStatement st(con, "INSERT OR REPLACE INTO settings (profile_id, key, value) VALUES (?, ?, ?)");
        st.bind(1, pid).bind(2, BEST_SURVIVAL_KEY).bind(3, std::to_string(frames)).run();
        wrote = true;
    });
    if (!ok) return std::nullopt;
    // Copies are made only for a new best, so an ordinary run does not cost a database snapshot.
    if (wrote) backup_local_db();
    return record;
}

// ---- Drawings ----

bool ProfileDB::save_art(int pid, const std::string& art_type, const SDL_Surface* image) {
    // A null picture means removal of the slot's row, not an empty drawing.
    if (!image) {
        return change("delete the drawing", true, [&] {
            SqlStatement(con, "DELETE FROM drawn_art WHERE profile_id = ? AND art_type = ?").bind(1, pid).bind(2, art_type).run();
        });
    }
    // Encoding comes before the transaction, so the write lock is not held meanwhile and a picture
    // that fails to encode leaves the stored one untouched.
    std::optional<std::string> text = surface_to_b64(image);
    if (!text) {
        log_game_line("Could not save the drawing: the image could not be encoded");
        return false;
    }
    return change("save the drawing", true, [&] {
        SqlStatement st(con, "INSERT OR REPLACE INTO drawn_art VALUES (?, ?, ?)");
        st.bind(1, pid).bind(2, art_type).bind(3, *text).run();
    });
}

SurfacePtr ProfileDB::load_art(int pid, const std::string& art_type) {
    RowRead<SurfacePtr> art = read_art(pid, art_type);
    // Folds a failed read and a missing row into null. Callers that must tell them apart use
    // read_art.
    return art.row ? std::move(*art.row) : nullptr;
}

RowRead<SurfacePtr> ProfileDB::read_art(int pid, const std::string& art_type) {
    RowRead<SurfacePtr> out;
    // Records that a row exists even if its text is NULL, so that case goes to the decoder and is
    // not mistaken for a slot without a drawing.
    bool found = false;
    std::optional<std::string> text;
    out.failed = !read("the drawing", [&] {
        SqlStatement st(con, "SELECT art_data FROM drawn_art WHERE profile_id = ? AND art_type = ?");
        st.bind(1, pid).bind(2, art_type);
        if (st.step()) {
            found = true;
            text = st.optional_text_at(0);
        }
    });
    if (!out.failed && found) out.row = b64_to_surface(text);
    return out;
}

// ---- Locker ----

bool ProfileDB::save_locker(int pid, const std::map<int, const SDL_Surface*>& pictures,
                            const std::optional<std::map<std::string, std::string>>& scripts) {
    // Encoded before the transaction, so the database is locked for the writes only.
    std::vector<std::pair<std::string, std::optional<std::string>>> rows;  // slot, text (absent: remove)
    for (const auto& [index, picture] : pictures) {
        // The map key is a position in the slot name list, and positions outside it are ignored.
        // Slots that do not appear in the map keep their stored drawing.
        if (index < 0 || index >= static_cast<int>(ART_SLOT_NAMES.size())) continue;
        std::string slot(ART_SLOT_NAMES[static_cast<size_t>(index)]);
        if (!picture) {
            rows.emplace_back(std::move(slot), std::nullopt);
            continue;
        }
        std::optional<std::string> text = surface_to_b64(picture);
        if (!text) {
            log_game_line("Could not save the locker: the " + slot + " drawing could not be encoded");
            // Nothing has been written at this point, so one drawing that cannot be encoded leaves
            // the whole stored locker as it was.
            return false;
        }
        rows.emplace_back(std::move(slot), std::move(text));
    }
    std::optional<std::string> scripts_text;
    if (scripts) scripts_text = stored_scripts_text(*scripts);
    // With nothing to change, the call succeeds without giving the locker a new mark.
    if (rows.empty() && !scripts_text) return true;
    const std::string mark = new_locker_mark();
    return change("save the locker", true, [&] {
        for (const auto& [slot, text] : rows) {
            if (text) {
                SqlStatement(con, "INSERT OR REPLACE INTO drawn_art VALUES (?, ?, ?)").bind(1, pid).bind(2, slot).bind(3, *text).run();
            } else {
                SqlStatement(con, "DELETE FROM drawn_art WHERE profile_id = ? AND art_type = ?").bind(1, pid).bind(2, slot).run();
            }
        }
        if (scripts_text) {
            SqlStatement st(con, "INSERT OR REPLACE INTO settings (profile_id, key, value) VALUES (?, 'active_scripts', ?)");
            st.bind(1, pid).bind(2, *scripts_text).run();
        }
        // Written in the same transaction as the drawings and scripts, so a reader never finds the
        // new mark with the old contents from this save, or the reverse.
        SqlStatement(con, "INSERT OR REPLACE INTO settings (profile_id, key, value) VALUES (?, 'locker_mark', ?)")
            .bind(1, pid)
            .bind(2, mark)
            .run();
    });
}

RowRead<std::string> ProfileDB::read_locker_mark(int pid) {
    RowRead<std::string> out;
    out.failed = !read("the locker mark", [&] {
        SqlStatement st(con, "SELECT value FROM settings WHERE profile_id = ? AND key = 'locker_mark'");
        st.bind(1, pid);
        // A NULL mark reads as empty text in a present row, which keeps it apart from a profile
        // that has no mark at all.
        if (st.step()) out.row = st.optional_text_at(0).value_or("");
    });
    if (out.failed) out.row.reset();
    return out;
}

RowRead<std::map<std::string, std::string>> ProfileDB::read_active_scripts(int pid) {
    RowRead<std::map<std::string, std::string>> out;
    std::optional<std::string> text;
    out.failed = !read("the scripts", [&] {
        SqlStatement st(con, "SELECT value FROM settings WHERE profile_id = ? AND key = 'active_scripts'");
        st.bind(1, pid);
        if (st.step()) text = st.optional_text_at(0);
    });
    // No row or a NULL value leaves the result empty without marking it failed; other text is left
    // to the script parser.
    if (!out.failed && text) out.row = parse_stored_scripts(*text);
    return out;
}

// ---- Vorivo Duvu cache ----

std::optional<DustState> ProfileDB::get_dust(int pid) {
    DustState d;
    bool found = false;
    std::vector<std::string> stored_equipped;
    bool ok = read("the Vorivo Duvu cache", [&] {
        SqlStatement st(con, "SELECT dust, owned_items, equipped_items FROM dust_cache WHERE profile_id = ?");
        st.bind(1, pid);
        if (st.step()) {
            found = true;
            d.dust = st.real_at(0, 0.0);
            d.owned_items = parse_id_list(st.optional_text_at(1));
            stored_equipped = parse_id_list(st.optional_text_at(2));
        }
    });
    if (!ok) return std::nullopt;
    // A profile without a cache row gets the default state, which differs from the absent result
    // of a failed read.
    if (!found) return d;
    // Keeps only equipped items that are also owned, in their stored order. With a and b owned and
    // b and c equipped, the result is b.
    for (const auto& id : stored_equipped) {
        if (std::find(d.owned_items.begin(), d.owned_items.end(), id) != d.owned_items.end()) d.equipped_items.push_back(id);
    }
    // The loop above can only drop entries, so a different size is enough to show that something
    // was removed and the row needs updating.
    if (d.equipped_items.size() != stored_equipped.size()) {
        // The result is ignored on purpose: the returned state is already filtered, and if the
        // update fails the next call filters and tries again.
        change("store the equipped items", false, [&] {
            SqlStatement st(con, "UPDATE dust_cache SET equipped_items = ? WHERE profile_id = ?");
            st.bind(1, id_list_text(d.equipped_items)).bind(2, pid).run();
        });
    }
    return d;
}

bool ProfileDB::set_dust(int pid, double dust, const std::optional<std::vector<std::string>>& owned,
                         const std::optional<std::vector<std::string>>& equipped) {
    // The stored lists are read first; when that read fails nothing is written,
    // since writing would replace them with empty lists.
    std::optional<DustState> current = get_dust(pid);
    if (!current) return false;
    // An absent list means the stored one is kept. Both references point either to the caller's
    // lists or into current, which lives until the function returns.
    const std::vector<std::string>& o = owned ? *owned : current->owned_items;
    const std::vector<std::string>& e = equipped ? *equipped : current->equipped_items;
    return change("store the Vorivo Duvu cache", false, [&] {
        // Equipped items are stored as given, without a check against the owned ones; get_dust
        // drops those not owned at the next read.
        SqlStatement st(con, "INSERT OR REPLACE INTO dust_cache VALUES (?, ?, ?, ?)");
        st.bind(1, pid).bind(2, dust).bind(3, id_list_text(o)).bind(4, id_list_text(e)).run();
    });
}

bool ProfileDB::set_equipped_items(int pid, const std::vector<std::string>& items) {
    std::optional<DustState> read_back = get_dust(pid);
    if (!read_back) return false;
    const DustState& current = *read_back;
    // Ids that are not owned are left out silently and the call can still succeed, so a caller
    // that needs the final selection should read it back.
    std::vector<std::string> kept;
    for (const auto& id : items) {
        if (std::find(current.owned_items.begin(), current.owned_items.end(), id) != current.owned_items.end()) {
            kept.push_back(id);
        }
    }
    return set_dust(pid, current.dust, current.owned_items, kept);
}

// ---- Presets ----

bool ProfileDB::save_preset(int pid, const std::string& name, const std::map<int, SDL_Surface*>& images,
                            const std::map<std::string, std::string>& scripts, bool replace) {
    PresetData data;
    for (const auto& [index, image] : images) {
        // Null pictures are passed over here, unlike in save_locker, where they remove the slot. A
        // preset simply lacks that drawing.
        if (index < 0 || index >= static_cast<int>(ART_SLOT_NAMES.size()) || !image) continue;
        std::optional<std::string> text = surface_to_b64(image);
        // A preset silently missing one of its drawings would look saved and
        // lose the drawing; the player is told instead and can try again.
        if (!text) {
            log_game_line("Could not save the preset: the " + std::string(ART_SLOT_NAMES[index]) +
                   " drawing could not be encoded");
            return false;
        }
        data.images[std::string(ART_SLOT_NAMES[index])] = std::move(*text);
    }
    data.scripts = scripts_in_trigger_order(scripts);
    std::string json = preset_data_to_json(data);
    return change("save the preset", true, [&] {
        // The old preset is deleted in the same transaction that inserts the new one, so if the
        // insert fails the old preset is still there. Built-in presets of the same name are not
        // touched.
        if (replace) {
            SqlStatement(con, "DELETE FROM presets WHERE profile_id = ? AND name = ? AND is_builtin = 0")
                .bind(1, pid)
                .bind(2, name)
                .run();
        }
        SqlStatement st(con,
                        "INSERT INTO presets (profile_id, name, is_builtin, data_json, created_at) VALUES (?, ?, 0, ?, ?)");
        st.bind(1, pid).bind(2, name).bind(3, json).bind(4, now_seconds()).run();
    });
}

std::vector<PresetListEntry> ProfileDB::list_presets(int pid) {
    std::vector<PresetListEntry> out;
    read("the presets", [&] {
        // Built-in presets are listed for every profile and come first; within each group the
        // newest is on top, and the id settles equal times.
        SqlStatement st(con,
                        "SELECT id, name, is_builtin, created_at FROM presets WHERE profile_id = ? OR is_builtin = 1 "
                        "ORDER BY is_builtin DESC, created_at DESC, id DESC");
        st.bind(1, pid);
        while (st.step()) out.push_back({as_int(st.int_at(0)), st.text_at(1), as_int(st.int_at(2)), st.real_at(3)});
    });
    return out;
}

std::optional<PresetData> ProfileDB::load_preset_data(int preset_id) {
    std::optional<std::string> text;
    read("the preset", [&] {
        SqlStatement st(con, "SELECT data_json FROM presets WHERE id = ?");
        st.bind(1, preset_id);
        if (st.step()) text = st.optional_text_at(0);
    });
    // A failed read, an unknown id and a NULL column all end here as absent, and text that is not
    // a JSON object gives the same answer from the parser.
    if (!text) return std::nullopt;
    return parse_preset_data(*text);
}

bool ProfileDB::delete_preset(int preset_id) {
    return change("delete the preset", true, [&] {
        // The condition protects built-in presets: for one of those, no row matches and nothing is
        // deleted.
        SqlStatement(con, "DELETE FROM presets WHERE id = ? AND is_builtin = 0").bind(1, preset_id).run();
    });
}

bool ProfileDB::preset_exists(const std::string& name) {
    bool found = false;
    read("the presets", [&] {
        SqlStatement st(con, "SELECT 1 FROM presets WHERE name = ? AND is_builtin = 1 LIMIT 1");
        st.bind(1, name);
        found = st.step();
    });
    // Only built-in presets are considered, so a player's own preset of that name does not count.
    // A failed read also answers false.
    return found;
}

bool ProfileDB::add_builtin_presets(const std::vector<std::string>& names,
                                    const std::function<std::string(const std::string&)>& make_data) {
    // Checks and inserts in one write transaction, so two copies of the game
    // opening the same file never both add a preset.
    return change("add the built-in presets", false, [&] {
        for (const std::string& name : names) {
            SqlStatement check(con, "SELECT 1 FROM presets WHERE name = ? AND is_builtin = 1 LIMIT 1");
            check.bind(1, name);
            // A preset that is already there keeps its stored data. Since the check sees earlier
            // inserts of this transaction, a name listed twice is added once.
            if (check.step()) continue;
            SqlStatement insert(con,
                                "INSERT INTO presets (profile_id, name, is_builtin, data_json, created_at) "
                                "VALUES (0, ?, 1, ?, ?)");
            // The data is built only for names that are missing. The callback runs inside the open
            // transaction, so it must not write through this object, and an exception from it
            // takes back the presets added before it.
            insert.bind(1, name).bind(2, make_data(name)).bind(3, now_seconds()).run();
        }
    });
}
