// Opening the game's one database: recovery of the newest copy, the schema of
// the seven tables and the one column migration. The rows every database holds
// are written by the store once it has the connection (see ProfileDB).
#pragma once

#include <sqlite3.h>

#include "platform/file_lock.h"
#include "storage/db_location.h"

// The statements that create the seven tables when missing, in order.
extern const char* const SCHEMA_STATEMENTS[7];

// The file beside the main database that a running game keeps locked
// ("inkclash.db.lock").
std::string db_lock_path(const DbLocations& where);

// Takes the lock on db_lock_path, then brings back the newest good copy
// (browser storage, starter database, mirrors), opens DB_PATH in
// write-ahead-log mode, creates missing tables, adds the "ai_preset_tries"
// column to older databases and commits. While another process
// holds the lock (another copy of the game is running) no copy is written,
// moved or replaced; the file is opened as it is. `lock` receives the lock so
// the caller holds it for as long as it keeps the connection; without one it
// is held during start-up only. Recovery problems are reported and passed
// over; a file that cannot be opened or given its tables throws SqlError. The
// caller owns the connection (sqlite3_close).
sqlite3* init_db(const DbLocations& where, FileLock* lock = nullptr);
// The same for the running program's own locations.
sqlite3* init_db();
