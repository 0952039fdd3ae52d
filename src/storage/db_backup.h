// Copies of the whole database after a stored change: the three mirror files on
// desktop and Android, the local-storage item in the browser build.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <set>
#include <string>

#include "storage/db_location.h"

// Every committed change as one file image, taken through the connection (the
// write-ahead log's pages included) without touching the files. Cheap: a copy
// of the pages in memory. Absent when the connection cannot serialise.
std::optional<std::string> database_snapshot(sqlite3* con);

// Browser build: stores the image as base64 text under "inkclash_db_b64".
// Elsewhere: writes the image to each mirror with the main file's
// modification time, each replaced whole (never half written). Nothing is
// written while the main file does not exist. A copy that cannot be written
// is skipped and reported once (its path is kept in `failing` until it works
// again); nothing is ever thrown.
void write_backup_copies(const std::string& image, const DbLocations& where, std::set<std::string>* failing = nullptr);
