// One prepared SQLite statement with its values bound as parameters. Every
// statement the game runs goes through this, so no stored or typed value is
// ever spliced into statement text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A failed SQLite call; `code` is SQLite's result code.
struct SqlError : std::runtime_error {
    SqlError(int code_, const std::string& what) : std::runtime_error(what), code(code_) {}
    int code;
};

class SqlStatement {
public:
    // Prepares one statement; throws SqlError when the text does not compile.
    SqlStatement(sqlite3* db, std::string_view sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // Binds parameter `index` (1-based). Each returns the statement for chaining.
    SqlStatement& bind(int index, int value);
    SqlStatement& bind(int index, int64_t value);
    SqlStatement& bind(int index, double value);
    SqlStatement& bind(int index, std::string_view value);
    SqlStatement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    SqlStatement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    SqlStatement& bind_null(int index);

    // Advances: true when a row is ready, false when done; throws SqlError on failure.
    bool step();
    // Steps until done (for statements that return no rows).
    void run();

    bool is_null(int col) const;
    // Column values; NULL reads as the fallback.
    int64_t int_at(int col, int64_t fallback = 0) const;
    double real_at(int col, double fallback = 0.0) const;
    std::string text_at(int col, const std::string& fallback = "") const;
    std::optional<std::string> optional_text_at(int col) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs statement text without parameters (schema, PRAGMA, BEGIN/COMMIT); throws SqlError.
void sql_exec(sqlite3* db, const char* sql);

// The text of the connection's last error.
std::string sql_error_text(sqlite3* db);
