// The start-up steps that bring back the newest good copy of the database
// before it is opened: the browser's stored copy, the starter database shipped
// with a mobile package, and the newest of the main file and its mirrors.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/browser_bridge.h"
#include "storage/db_location.h"

// The local-storage item that holds the browser build's database as base64 text.
inline constexpr const char* BROWSER_DB_KEY = "inkclash_db_b64";

// Browser build: writes the stored copy to DB_PATH when it is longer than 10
// characters, decodes and is a readable database. Returns whether it wrote.
bool restore_from_browser_storage(const DbLocations& where, BrowserBridge& bridge);

// Mobile: copies the starter database to DB_PATH when no main file exists and
// the starter is a readable database, keeping its modification time.
void copy_starter_database(const DbLocations& where);

// Every copy (main file and mirrors) that is a readable database competes; the
// latest modification time wins (the earlier entry on equal times) and is
// copied over every other copy with its time. Damaged copies never win. The
// main file's log from a crash is folded into it first. A damaged main file is
// always kept aside (keep_damaged_file) before anything takes its place: the
// winner, or a new database when no copy is readable; a main file that cannot
// be kept aside is left as it is. While another running game holds the main
// file locked, nothing is touched. Errors are swallowed.
void reconcile_database_copies(const DbLocations& where);

// How many kept damaged main files stay beside the database (the newest).
inline constexpr size_t DAMAGED_COPIES_KEPT = 3;

// Renames the file at `db_path` to "<db_path>.damaged-<seconds since the
// epoch>" (".<n>" added when that name is taken), moves its write-ahead log
// along and drops its index, then removes the oldest kept files beyond
// DAMAGED_COPIES_KEPT. Returns the new name, or absent when the rename failed
// (the file is then where it was).
std::optional<std::string> keep_damaged_file(const std::string& db_path);

// Whether two paths name the same file (or would, once created).
bool same_file_path(const std::string& a, const std::string& b);
