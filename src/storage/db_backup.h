// Copies of the whole database after a stored change: the three mirror files on
// desktop and Android, the local-storage item in the browser build.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <set>
#include <string>

#include "storage/db_location.h"

// Every committed change as one file image: the write-ahead log is checkpointed
// into the main file and the file read whole; if the checkpoint cannot finish,
// the connection serialises the database instead. Absent when neither works.
std::optional<std::string> database_snapshot(sqlite3* con, const std::string& db_path);

// Browser build: stores the snapshot as base64 text under "inkclash_db_b64".
// Elsewhere: writes the snapshot to each mirror with the main file's
// modification time, each replaced whole (never half written). A mirror that
// cannot be written is skipped and reported once (its path is kept in
// `failing` until it works again); nothing is ever thrown.
void backup_local_db(sqlite3* con, const DbLocations& where, std::set<std::string>* failing = nullptr);
