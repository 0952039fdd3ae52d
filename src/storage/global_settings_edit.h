// The installation-wide settings (profile 0 of the "settings" table) inside
// one store transaction: what ProfileDB::edit_global_settings hands its body,
// for read-then-write changes that must not interleave with another copy of
// the game. A failing statement throws, which rolls the whole edit back.
#pragma once

#include <optional>
#include <string>

struct sqlite3;

class GlobalSettingsEdit {
public:
    // The stored text of `key`; absent when there is none (or it is NULL).
    std::optional<std::string> get(const std::string& key);
    // Stores `value` under `key`, replacing what was there.
    void put(const std::string& key, const std::string& value);

private:
    friend class ProfileDB;
    explicit GlobalSettingsEdit(sqlite3* con) : con_(con) {}

    sqlite3* con_;
};
