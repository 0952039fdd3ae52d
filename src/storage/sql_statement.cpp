/*
 * Wraps the SQLite calls so that a failure becomes a SqlError carrying the result code and the
 * connection's message. A statement is prepared by the constructor, given its values by the
 * chained bind calls, advanced with step or run, and finalized by the destructor. Column readers
 * look at the current row, so they belong after a step that returned true.
 */
#include "storage/sql_statement.h"

std::string sql_error_text(sqlite3* db) {
    const char* m = db ? sqlite3_errmsg(db) : nullptr;
    return m ? std::string(m) : std::string("unknown database error");
}

SqlStatement::SqlStatement(sqlite3* db, std::string_view sql) : db_(db) {
    if (!db) throw SqlError(SQLITE_MISUSE, "no database connection");
    // The length is passed because a string_view need not end in a zero byte.
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = sql_error_text(db);
        // A constructor that throws gets no destructor call, so the handle is given up here.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw SqlError(rc, msg);
    }
}

SqlStatement::~SqlStatement() { sqlite3_finalize(stmt_); }

namespace {
void check_bind(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) throw SqlError(rc, sql_error_text(db));
}
}  // namespace

SqlStatement& SqlStatement::bind(int index, int value) {
    check_bind(db_, sqlite3_bind_int(stmt_, index, value));
    return *this;
}

SqlStatement& SqlStatement::bind(int index, int64_t value) {
    check_bind(db_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

SqlStatement& SqlStatement::bind(int index, double value) {
    check_bind(db_, sqlite3_bind_double(stmt_, index, value));
    return *this;
}

SqlStatement& SqlStatement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary string may be bound.
    check_bind(db_, sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    return *this;
}

SqlStatement& SqlStatement::bind_null(int index) {
    check_bind(db_, sqlite3_bind_null(stmt_, index));
    return *this;
}

bool SqlStatement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The message is copied before the reset, so it is the text of the failed step.
    std::string msg = sql_error_text(db_);
    sqlite3_reset(stmt_);
    throw SqlError(rc, msg);
}

void SqlStatement::run() {
    while (step()) {
    }
}

bool SqlStatement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

int64_t SqlStatement::int_at(int col, int64_t fallback) const {
    return is_null(col) ? fallback : sqlite3_column_int64(stmt_, col);
}

double SqlStatement::real_at(int col, double fallback) const {
    return is_null(col) ? fallback : sqlite3_column_double(stmt_, col);
}

std::string SqlStatement::text_at(int col, const std::string& fallback) const {
    auto t = optional_text_at(col);
    return t ? *t : fallback;
}

std::optional<std::string> SqlStatement::optional_text_at(int col) const {
    if (is_null(col)) return std::nullopt;
    // The text is fetched before its size: the first call may convert the value, and the size must
    // be that of the converted text.
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    if (!p) return std::string();
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

void sql_exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sql_error_text(db);
        sqlite3_free(err);
        throw SqlError(rc, msg);
    }
}
