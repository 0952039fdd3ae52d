/*
 * Keeps balances, purchases, scores, cloud profiles, registrations and recently seen serials in
 * one SQLite file. Each public method holds mutex_ for its whole run, because all share one
 * connection and the statements cached in prepared_. Work made of several dependent steps runs
 * inside a Transaction, and balance_locked does the reading for methods that already hold the
 * mutex. SQL errors are thrown as std::runtime_error, and an open Transaction rolls back as the
 * exception passes through.
 */
#include "sqlite_lobby_store.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <unordered_map>

#include "token_bucket.h"

namespace {

// Registrations are only useful while a host is waiting.
constexpr long long kRegistrationLifetimeSeconds = 15 * 60;
// New serials count against their address for this long.
constexpr double kNewSerialWindowSeconds = 3600;

long long now_seconds() { return static_cast<long long>(std::time(nullptr)); }

// Wall-clock seconds with their fraction: award buckets refill by it, and
// a shared database may one day be written by several machines.
double now_precise() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One use of a prepared statement; values only ever go in by bind. Each SQL
// text is prepared once and kept (preparing costs more than most of the
// queries here); a use resets it for the next.
class Statement {
public:
    // Takes the handle kept for this exact text, or prepares and keeps a new one. Two live
    // Statements with the same text would share one handle and disturb each other, so let one go
    // before building the same query again.
    Statement(sqlite3* db, std::unordered_map<std::string, sqlite3_stmt*>& prepared, const std::string& sql)
        : db_(db) {
        auto it = prepared.find(sql);
        if (it != prepared.end()) {
            stmt_ = it->second;
            return;
        }
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(db));
        }
        prepared.emplace(sql, stmt_);
    }
    // Resetting also ends a query that was not read to its last row, which would otherwise stay
    // open. The handle itself belongs to the map and is finalized with the store.
    ~Statement() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, while result columns count from 0. SQLITE_TRANSIENT makes SQLite
    // copy the bytes, so v may be a temporary.
    Statement& bind(int i, const std::string& v) {
        check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // A plain int would match this overload and the double one equally and not compile, hence the
    // casts to long long in the callers.
    Statement& bind(int i, long long v) {
        check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Statement& bind(int i, double v) {
        check(sqlite3_bind_double(stmt_, i, v));
        return *this;
    }
    // True while a row is available.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw std::runtime_error(std::string("step failed: ") + sqlite3_errmsg(db_));
    }
    void run() {
        while (step()) {
        }
    }
    long long integer(int col) { return sqlite3_column_int64(stmt_, col); }
    double real(int col) { return sqlite3_column_double(stmt_, col); }
    bool is_null(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string text(int col) {
        // The text is fetched before its length, because sqlite3_column_text may convert the value
        // and so change the byte count. A NULL becomes an empty string.
        const unsigned char* p = sqlite3_column_text(stmt_, col);
        int n = sqlite3_column_bytes(stmt_, col);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw std::runtime_error(std::string("bind failed: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back unless committed, so an error never leaves a transaction open.
class Transaction {
public:
    Transaction(sqlite3* db) : db_(db) {
        // IMMEDIATE takes the write lock at the start, so what the transaction reads cannot be
        // changed by another connection before it writes. If the lock is held elsewhere, SQLite
        // waits up to the busy timeout.
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("begin failed: ") + sqlite3_errmsg(db_));
        }
    }
    ~Transaction() {
        if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("commit failed: ") + sqlite3_errmsg(db_));
        }
        // A failed COMMIT does not get here, so the destructor still rolls back.
        done_ = true;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};

}  // namespace

SqliteLobbyStore::SqliteLobbyStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails; it carries the error text and
        // must still be closed.
        std::string err = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open " + path + ": " + err);
    }
    try {
        sqlite3_busy_timeout(db_, 5000);
        // With write-ahead logging, readers are not held up by a writer. NORMAL then skips the
        // sync at each commit, so a power cut may lose the latest commits but does not corrupt the
        // file.
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec(
            "CREATE TABLE IF NOT EXISTS balances ("
            " serial TEXT PRIMARY KEY,"
            " dust_cents INTEGER NOT NULL DEFAULT 0 CHECK (dust_cents >= 0))");
        // The award bucket of each serial: cents left and when they were
        // counted. NULL is a full bucket; files from before the bucket get
        // the columns added.
        if (!has_column("balances", "award_cents")) exec("ALTER TABLE balances ADD COLUMN award_cents REAL");
        // SQLite has no ADD COLUMN IF NOT EXISTS. Each column is looked up by itself, so a file
        // that got only the first is completed on the next start.
        if (!has_column("balances", "award_at")) exec("ALTER TABLE balances ADD COLUMN award_at REAL");
        exec(
            "CREATE TABLE IF NOT EXISTS owned_items ("
            " serial TEXT NOT NULL, item_id TEXT NOT NULL, bought_at INTEGER NOT NULL,"
            " PRIMARY KEY (serial, item_id))");
        exec(
            "CREATE TABLE IF NOT EXISTS scores ("
            " serial TEXT NOT NULL, name TEXT NOT NULL, level INTEGER NOT NULL,"
            " kills INTEGER NOT NULL, updated_at INTEGER NOT NULL,"
            " PRIMARY KEY (serial, name))");
        // This index gives top_scores its order; the next one finds a serial's rows by age for the
        // trim in put_score.
        exec("CREATE INDEX IF NOT EXISTS scores_by_kills ON scores (kills DESC)");
        exec("CREATE INDEX IF NOT EXISTS scores_by_serial ON scores (serial, updated_at)");
        exec(
            "CREATE TABLE IF NOT EXISTS cloud_profiles ("
            " serial TEXT PRIMARY KEY, data TEXT NOT NULL, updated_at INTEGER NOT NULL)");
        exec(
            "CREATE TABLE IF NOT EXISTS registrations ("
            " id INTEGER PRIMARY KEY, code TEXT NOT NULL, name TEXT NOT NULL,"
            " mode TEXT NOT NULL, created_at INTEGER NOT NULL)");
        // Serials never stored before, by the address that brought them; rows
        // older than the counting window are dropped as new ones come.
        exec(
            "CREATE TABLE IF NOT EXISTS new_serials ("
            " address TEXT NOT NULL, serial TEXT NOT NULL, first_seen REAL NOT NULL,"
            " PRIMARY KEY (address, serial))");
        exec("CREATE INDEX IF NOT EXISTS new_serials_by_time ON new_serials (first_seen)");
    } catch (...) {
        // The destructor does not run when the constructor throws, so everything is released here.
        // Statements go first, because sqlite3_close refuses a connection that still has some.
        for (auto& [sql, stmt] : prepared_) sqlite3_finalize(stmt);
        prepared_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteLobbyStore::~SqliteLobbyStore() {
    for (auto& [sql, stmt] : prepared_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

// The table name becomes part of the SQL text, so pass only names written in the code, as the
// constructor does; the column is bound.
bool SqliteLobbyStore::has_column(const char* table, const char* column) {
    Statement st(db_, prepared_, std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = ?");
    st.bind(1, std::string(column));
    return st.step();
}

void SqliteLobbyStore::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

// A serial already stored in one of the four tables passes without being counted. Others are
// limited per address: with new_per_hour 3, an address that brought 2 other serials within the
// window may bring a third, a fourth is refused, and each of the three may come back.
bool SqliteLobbyStore::admit_serial(const std::string& serial, const std::string& address, int new_per_hour) {
    std::lock_guard<std::mutex> lock(mutex_);
    {
        Statement st(db_, prepared_,
                     "SELECT EXISTS (SELECT 1 FROM balances WHERE serial = ?1)"
                     " OR EXISTS (SELECT 1 FROM scores WHERE serial = ?1)"
                     " OR EXISTS (SELECT 1 FROM cloud_profiles WHERE serial = ?1)"
                     " OR EXISTS (SELECT 1 FROM owned_items WHERE serial = ?1)");
        st.bind(1, serial);
        if (st.step() && st.integer(0) != 0) return true;
    }
    Transaction tx(db_);
    const double now = now_precise();
    const double since = now - kNewSerialWindowSeconds;
    {
        // Must come before the insert: a row past the window is no longer counted, yet it would
        // collide with the new one on the primary key (address, serial). Old rows of all addresses
        // go.
        Statement prune(db_, prepared_, "DELETE FROM new_serials WHERE first_seen <= ?");
        prune.bind(1, since);
        prune.run();
    }
    long long others = 0;
    bool counted = false;
    {
        // A serial this address already brought (stored or not) counts once.
        Statement st(db_, prepared_,
                     "SELECT count(*) FILTER (WHERE serial <> ?2), count(*) FILTER (WHERE serial = ?2)"
                     " FROM new_serials WHERE address = ?1 AND first_seen > ?3");
        st.bind(1, address).bind(2, serial).bind(3, since);
        if (st.step()) {
            others = st.integer(0);
            counted = st.integer(1) != 0;
        }
    }
    const bool admitted = counted || others < new_per_hour;
    if (admitted && !counted) {
        Statement add(db_, prepared_, "INSERT INTO new_serials (address, serial, first_seen) VALUES (?, ?, ?)");
        add.bind(1, address).bind(2, serial).bind(3, now);
        add.run();
    }
    // Committed after a refusal too, which keeps the pruning.
    tx.commit();
    return admitted;
}

// Among equal kills the row updated longest ago comes first, so a later score does not displace
// it.
std::vector<ScoreRow> SqliteLobbyStore::top_scores(int limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(db_, prepared_, "SELECT name, level, kills FROM scores ORDER BY kills DESC, updated_at ASC LIMIT ?");
    st.bind(1, static_cast<long long>(limit));
    std::vector<ScoreRow> rows;
    while (st.step()) rows.push_back({st.text(0), static_cast<int>(st.integer(1)), st.integer(2)});
    return rows;
}

// The newest values replace the old ones even when they are lower.
void SqliteLobbyStore::put_score(const std::string& serial, const std::string& name, int level, long long kills,
                                 int max_names) {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction tx(db_);
    Statement st(db_, prepared_,
                 "INSERT INTO scores (serial, name, level, kills, updated_at) VALUES (?, ?, ?, ?, ?)"
                 " ON CONFLICT (serial, name) DO UPDATE SET"
                 " level = excluded.level, kills = excluded.kills, updated_at = excluded.updated_at");
    // With its fraction, so the least recently updated row is always plain.
    st.bind(1, serial).bind(2, name).bind(3, static_cast<long long>(level)).bind(4, kills).bind(5, now_precise());
    st.run();
    // Keeps the serial's most recently updated names. With max_names 3 and a fourth name just
    // stored, OFFSET 3 passes over the three newest rows and the oldest is deleted. SQLite takes
    // OFFSET only after a LIMIT, and -1 means no limit. The floor of 1 keeps a zero from deleting
    // the newest row as well.
    Statement trim(db_, prepared_,
                   "DELETE FROM scores WHERE rowid IN (SELECT rowid FROM scores WHERE serial = ?"
                   " ORDER BY updated_at DESC, rowid DESC LIMIT -1 OFFSET ?)");
    trim.bind(1, serial).bind(2, static_cast<long long>(std::max(max_names, 1)));
    trim.run();
    tx.commit();
}

// The caller must hold mutex_, which cannot be locked twice by one thread. A serial without rows
// is no error: the row keeps its initial values. Items come in the order bought, with rowid
// deciding between purchases in the same second.
BalanceRow SqliteLobbyStore::balance_locked(const std::string& serial) {
    BalanceRow row;
    {
        Statement st(db_, prepared_, "SELECT dust_cents FROM balances WHERE serial = ?");
        st.bind(1, serial);
        if (st.step()) row.dust_cents = st.integer(0);
    }
    Statement st(db_, prepared_, "SELECT item_id FROM owned_items WHERE serial = ? ORDER BY bought_at, rowid");
    st.bind(1, serial);
    while (st.step()) row.owned_items.push_back(st.text(0));
    return row;
}

BalanceRow SqliteLobbyStore::balance(const std::string& serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    return balance_locked(serial);
}

AwardResult SqliteLobbyStore::add_dust(const std::string& serial, long long cents, const AwardBucket& bucket,
                                       BalanceRow& after) {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction tx(db_);
    const double now = now_precise();
    // A serial without a row, or with NULL in either column, starts from a full bucket.
    TokenBucket award = TokenBucket::full(bucket.capacity_cents, now);
    {
        Statement st(db_, prepared_, "SELECT award_cents, award_at FROM balances WHERE serial = ?");
        st.bind(1, serial);
        if (st.step() && !st.is_null(0) && !st.is_null(1)) award = {st.real(0), st.real(1)};
    }
    // Leaving without commit() rolls back, so a refused award changes neither the balance nor the
    // stored bucket.
    if (!award.take(static_cast<double>(cents), bucket.capacity_cents, bucket.refill_cents_per_second, now)) {
        after = balance_locked(serial);
        return AwardResult::TooMany;
    }
    // In the update, excluded is the row that could not be inserted: with 500 stored and 250
    // awarded the balance becomes 750, while a new serial starts at 250. The bucket values are
    // replaced, not added.
    Statement st(db_, prepared_,
                 "INSERT INTO balances (serial, dust_cents, award_cents, award_at) VALUES (?1, ?2, ?3, ?4)"
                 " ON CONFLICT (serial) DO UPDATE SET dust_cents = dust_cents + excluded.dust_cents,"
                 " award_cents = excluded.award_cents, award_at = excluded.award_at");
    st.bind(1, serial).bind(2, cents).bind(3, award.tokens).bind(4, award.at);
    st.run();
    after = balance_locked(serial);
    tx.commit();
    return AwardResult::Added;
}

// Takes the price and records the item in one transaction, so an error between the two gives the
// dust back.
PurchaseResult SqliteLobbyStore::buy(const std::string& serial, const std::string& item_id, long long cost_cents,
                               BalanceRow& after) {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction tx(db_);
    BalanceRow before = balance_locked(serial);
    for (const std::string& owned : before.owned_items) {
        if (owned == item_id) {
            after = before;
            return PurchaseResult::AlreadyOwned;
        }
    }
    // The guard in the statement keeps the balance from going below zero even
    // if this were ever reached without the lock.
    Statement take(db_, prepared_, "UPDATE balances SET dust_cents = dust_cents - ? WHERE serial = ? AND dust_cents >= ?");
    take.bind(1, cost_cents).bind(2, serial).bind(3, cost_cents);
    take.run();
    // No row changes when the balance is too small, say 300 against a cost of 500, or when the
    // serial has no balance row, which gives NotEnough even at cost 0.
    if (sqlite3_changes(db_) != 1) {
        after = before;
        return PurchaseResult::NotEnough;
    }
    Statement own(db_, prepared_, "INSERT INTO owned_items (serial, item_id, bought_at) VALUES (?, ?, ?)");
    own.bind(1, serial).bind(2, item_id).bind(3, now_seconds());
    own.run();
    after = balance_locked(serial);
    tx.commit();
    return PurchaseResult::Bought;
}

// A single statement is atomic by itself, so no Transaction is needed. The text is stored without
// being parsed here.
void SqliteLobbyStore::put_cloud_profile(const std::string& serial, const std::string& json_text) {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(db_, prepared_,
                 "INSERT INTO cloud_profiles (serial, data, updated_at) VALUES (?, ?, ?)"
                 " ON CONFLICT (serial) DO UPDATE SET data = excluded.data, updated_at = excluded.updated_at");
    st.bind(1, serial).bind(2, json_text).bind(3, now_seconds());
    st.run();
}

std::optional<std::string> SqliteLobbyStore::cloud_profile(const std::string& serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(db_, prepared_, "SELECT data FROM cloud_profiles WHERE serial = ?");
    st.bind(1, serial);
    // No row gives nullopt, which the caller can tell from a stored empty text.
    if (!st.step()) return std::nullopt;
    return st.text(0);
}

void SqliteLobbyStore::add_registration(const std::string& code, const std::string& name, const std::string& mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction tx(db_);
    long long now = now_seconds();
    // Expired rows are cleared only when a new one arrives. At time 10000 the cutoff is 9100, so a
    // row from 9099 goes and one from 9100 stays.
    Statement prune(db_, prepared_, "DELETE FROM registrations WHERE created_at < ?");
    prune.bind(1, now - kRegistrationLifetimeSeconds);
    prune.run();
    Statement st(db_, prepared_, "INSERT INTO registrations (code, name, mode, created_at) VALUES (?, ?, ?, ?)");
    st.bind(1, code).bind(2, name).bind(3, mode).bind(4, now);
    st.run();
    tx.commit();
}
