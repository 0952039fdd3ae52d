// One connection to a PostgreSQL server through libpq, used by one thread at
// a time. Values only ever go in as bound parameters; each SQL text is
// prepared once per connection. A failure says whether the statement was
// refused (the connection stays usable) or the connection itself was lost.
#pragma once

#include <libpq-fe.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

// A failed connection attempt or statement.
class PgError : public std::runtime_error {
public:
    PgError(const std::string& what, std::string sqlstate, bool connection_lost, bool first_exchange)
        : std::runtime_error(what),
          sqlstate_(std::move(sqlstate)),
          connection_lost_(connection_lost),
          first_exchange_(first_exchange) {}

    // The five-character SQLSTATE code ("" when the server sent none).
    const std::string& sqlstate() const { return sqlstate_; }
    // The connection is gone (or was never made); it must not be used again.
    bool connection_lost() const { return connection_lost_; }
    // It failed on the first exchange since the connection was last taken
    // for use: nothing of that use can have reached the database.
    bool first_exchange() const { return first_exchange_; }

private:
    std::string sqlstate_;
    bool connection_lost_;
    bool first_exchange_;
};

// One statement parameter in text form; absent is SQL NULL.
struct PgParam {
    PgParam(const std::string& v) : text(v) {}
    PgParam(const char* v) : text(v) {}
    PgParam(long long v) : text(std::to_string(v)) {}
    PgParam(int v) : text(std::to_string(v)) {}
    PgParam(double v);
    std::optional<std::string> text;
};

// The rows of one statement's answer, in text form.
class PgResult {
public:
    explicit PgResult(PGresult* r) : r_(r, &PQclear) {}
    int rows() const { return PQntuples(r_.get()); }
    bool is_null(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
    std::string text(int row, int col) const;
    long long integer(int row, int col) const;
    double real(int row, int col) const;
    bool boolean(int row, int col) const;
    // Rows inserted, updated or deleted by the statement.
    long long affected() const;

private:
    std::unique_ptr<PGresult, void (*)(PGresult*)> r_;
};

class PgConnection {
public:
    // Connects with libpq's connection URI or parameters in `url`, over
    // `defaults` (keyword, value pairs the URL may override). Throws PgError.
    PgConnection(const std::string& url, std::initializer_list<std::pair<const char*, const char*>> defaults);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement with bound parameters. Throws PgError.
    PgResult exec(const std::string& sql, std::initializer_list<PgParam> params = {});
    // Runs one or more statements without parameters (BEGIN, COMMIT, schema
    // changes). Throws PgError.
    void run(const std::string& sql);

    // Marks the start of a new use: the next exchange is its first.
    void start_use() { exchanges_ = 0; }
    // Connected and outside any transaction: fit to go back to a pool.
    bool reusable() const;
    // host:port/database, for messages (never the password).
    std::string where() const;

private:
    PgResult check(PGresult* r, const char* what);

    PGconn* conn_ = nullptr;
    std::unordered_map<std::string, std::string> prepared_;  // SQL text -> statement name
    int exchanges_ = 0;
    bool lost_ = false;
};
