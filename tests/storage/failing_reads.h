// Makes every read of the named tables on one connection fail, as a busy or
// failing database would, while writes still work: SQLite's authorizer refuses
// the statements that read them (they fail with SQLITE_AUTH). Lifted when the
// object goes.
#pragma once

#include <sqlite3.h>

#include <set>
#include <string>

class FailingReads {
public:
    FailingReads(sqlite3* con, std::set<std::string> tables) : con_(con), tables_(std::move(tables)) {
        sqlite3_set_authorizer(con_, &FailingReads::check, this);
    }
    ~FailingReads() { sqlite3_set_authorizer(con_, nullptr, nullptr); }
    FailingReads(const FailingReads&) = delete;
    FailingReads& operator=(const FailingReads&) = delete;

private:
    static int check(void* self, int action, const char* table, const char*, const char*, const char*) {
        auto* me = static_cast<FailingReads*>(self);
        if (action == SQLITE_READ && table && me->tables_.count(table)) return SQLITE_DENY;
        return SQLITE_OK;
    }

    sqlite3* con_;
    std::set<std::string> tables_;
};
