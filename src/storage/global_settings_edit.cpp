/*
 * Reads and replaces rows of profile 0 in the settings table over a borrowed connection, so both
 * calls take part in whatever transaction is open on it.
 */
#include "storage/global_settings_edit.h"

#include "storage/sql_statement.h"

std::optional<std::string> GlobalSettingsEdit::get(const std::string& key) {
    SqlStatement q(con_, "SELECT value FROM settings WHERE profile_id = 0 AND key = ?");
    q.bind(1, key);
    if (!q.step()) return std::nullopt;
    return q.optional_text_at(0);
}

void GlobalSettingsEdit::put(const std::string& key, const std::string& value) {
    SqlStatement q(con_, "INSERT OR REPLACE INTO settings (profile_id, key, value) VALUES (0, ?, ?)");
    q.bind(1, key).bind(2, value).run();
}
