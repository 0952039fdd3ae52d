// The store's own connection, for test fixtures only: rows that no store
// method writes (damaged drawings, odd settings), reads made to fail on
// purpose (FailingReads), and counts of the changes the store made.
#pragma once

#include <sqlite3.h>

#include "storage/profile_db.h"

struct StoreTestAccess {
    static sqlite3* con(ProfileDB& db) { return db.con; }
};
