/*
 * Wraps libpq so that an answer comes back as an owned PgResult and a failure as a PgError. Both
 * exec() and run() pass their raw result through check(), which counts the exchange and decides
 * whether the session survived. Once it has not, lost_ stays set and later statements are refused
 * without touching the network. start_use() resets the count, so first_exchange describes the
 * current use and not the connection's whole life.
 */
#include "pg_connection.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// libpq's messages end in a newline and may span indented lines; logs want
// one line.
std::string one_line(const char* text) {
    std::string out;
    bool gap = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n' || *p == '\r' || *p == '\t') {
            // A line break only marks a gap; the separator is written when more text follows, so a
            // trailing newline adds nothing. "a\n\tb\n" becomes "a; b".
            gap = gap || *p == '\n';
            continue;
        }
        if (gap && !out.empty()) out += "; ";
        gap = false;
        out += *p;
    }
    return out.empty() ? std::string("unknown error") : out;
}

// States after which the server has ended the session: connection
// exceptions and the server shutting down or not yet accepting.
bool ends_session(const std::string& state) {
    return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

}  // namespace

PgParam::PgParam(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);  // enough digits to read back the same double
    text = buf;
}

// SQL NULL reads as an empty string here, and as 0 or false in integer(), real() and boolean();
// only is_null() tells them apart.
std::string PgResult::text(int row, int col) const {
    const char* v = PQgetvalue(r_.get(), row, col);
    return std::string(v, static_cast<size_t>(PQgetlength(r_.get(), row, col)));
}

long long PgResult::integer(int row, int col) const { return std::strtoll(PQgetvalue(r_.get(), row, col), nullptr, 10); }

double PgResult::real(int row, int col) const { return std::strtod(PQgetvalue(r_.get(), row, col), nullptr); }

bool PgResult::boolean(int row, int col) const { return PQgetvalue(r_.get(), row, col)[0] == 't'; }

long long PgResult::affected() const {
    const char* n = PQcmdTuples(r_.get());
    return n && *n ? std::strtoll(n, nullptr, 10) : 0;
}

PgConnection::PgConnection(const std::string& url,
                           std::initializer_list<std::pair<const char*, const char*>> defaults) {
    // The URL comes last as an expanded "dbname", so what it sets wins over
    // the defaults before it.
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : defaults) {
        keys.push_back(k);
        values.push_back(v);
    }
    keys.push_back("dbname");
    values.push_back(url.c_str());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The final 1 makes libpq expand dbname as a connection string; the null entries end both
    // arrays.
    conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn_) throw PgError("cannot connect: out of memory", "", true, true);
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string msg = one_line(PQerrorMessage(conn_));
        // A failed attempt still yields an object to free, and no destructor runs when a
        // constructor throws.
        PQfinish(conn_);
        conn_ = nullptr;
        throw PgError("cannot connect: " + msg, "", true, true);
    }
    // Notices ("relation already exists, skipping") are not for the log.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() {
    if (conn_) PQfinish(conn_);
}

// Owns r from here: success moves it into PgResult, failure clears it after the state and message,
// which point into it, are copied. A null r counts as a failure, with the message taken from the
// connection.
PgResult PgConnection::check(PGresult* r, const char* what) {
    ++exchanges_;
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return PgResult(r);
    const char* state_field = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string state = state_field ? state_field : "";
    std::string msg = one_line(r && *PQresultErrorMessage(r) ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    if (r) PQclear(r);
    const bool lost = PQstatus(conn_) != CONNECTION_OK || ends_session(state);
    if (lost) lost_ = true;
    // Preparing counts too: after start_use(), a new SQL text is prepared as exchange 1 and
    // executed as exchange 2, while a text prepared earlier executes as exchange 1.
    throw PgError(std::string(what) + ": " + msg, state, lost, exchanges_ == 1);
}

PgResult PgConnection::exec(const std::string& sql, std::initializer_list<PgParam> params) {
    if (lost_) throw PgError("connection already lost", "", true, exchanges_ == 0);
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
        // Entries are never erased, so the map's size gives an unused name: s0, then s1. A failed
        // prepare throws before the emplace, and its name is used again.
        std::string name = "s" + std::to_string(prepared_.size());
        check(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr), "prepare failed");
        it = prepared_.emplace(sql, std::move(name)).first;
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    // These pointers borrow from params, which outlives the call; a null pointer sends SQL NULL.
    for (const PgParam& p : params) values.push_back(p.text ? p.text->c_str() : nullptr);
    return check(PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                                nullptr, 0),
                 "statement failed");
}

void PgConnection::run(const std::string& sql) {
    if (lost_) throw PgError("connection already lost", "", true, exchanges_ == 0);
    check(PQexec(conn_, sql.c_str()), "statement failed");
}

// A use that ended inside an open or failed transaction is not idle, so its connection is not
// offered to the next user.
bool PgConnection::reusable() const {
    return !lost_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

std::string PgConnection::where() const {
    std::string host = PQhost(conn_) ? PQhost(conn_) : "";
    std::string port = PQport(conn_) ? PQport(conn_) : "";
    std::string db = PQdb(conn_) ? PQdb(conn_) : "";
    return host + ":" + port + "/" + db;
}
