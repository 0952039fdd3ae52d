/*
 * Reads and writes one settings row, held under profile 0, that says whether sound is on. Database
 * errors are printed and turned into a return value, so callers need not catch SqlError.
 */
#include "app/sound_setting.h"

#include <cstdio>

#include "storage/profile_db.h"
#include "storage/sql_statement.h"

std::optional<bool> stored_sound_on(ProfileDB& db) {
    if (!db.con) return std::nullopt;
    try {
        SqlStatement q(db.con, "SELECT value FROM settings WHERE profile_id = 0 AND key = ?");
        q.bind(1, SOUND_ON_KEY);
        if (!q.step()) return std::nullopt;
        // Only the exact texts "1" and "0" count. A NULL or other text is treated like a missing
        // row, which leaves the default to the caller.
        const std::optional<std::string> v = q.optional_text_at(0);
        if (v == "1") return true;
        if (v == "0") return false;
        return std::nullopt;
    } catch (const SqlError& e) {
        std::printf("[Inkclash] Could not read the sound setting: %s\n", e.what());
        return std::nullopt;
    }
}

bool store_sound_on(ProfileDB& db, bool on) {
    if (!db.con) return false;
    try {
        SqlStatement q(db.con, "INSERT OR REPLACE INTO settings (profile_id, key, value) VALUES (0, ?, ?)");
        // REPLACE overwrites the earlier choice instead of adding a row, provided the table keeps
        // profile_id and key unique together.
        q.bind(1, SOUND_ON_KEY).bind(2, on ? "1" : "0").run();
        // Reached only after the write went through, since a failing statement throws past it; the
        // backup therefore includes the new choice.
        db.backup_local_db();
        return true;
    } catch (const SqlError& e) {
        std::printf("[Inkclash] Could not store the sound setting: %s\n", e.what());
        return false;
    }
}
