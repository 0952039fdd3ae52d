#include "postgres_lobby_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "token_bucket.h"

namespace {

// Taken (with the bigint key) by a process changing the schema, so that
// lobby processes starting together on a new database take turns.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(5291037512846321921)";
// The first key of the two-key advisory locks: what the second key (a hash
// of the text) names. A hash shared by two texts only makes them wait for
// each other.
constexpr int kAddressLock = 1;  // the new serials an address brings
constexpr int kSerialLock = 2;   // a serial's names on the leaderboard

// The schema, one step per version: step i brings version i to i + 1. A
// step is only ever added, never changed, once it has been released.
const char* const kMigrations[] = {
    // 1: the tables of the SQLite file, plus where the new serials of each
    // address are counted.
    "CREATE TABLE balances ("
    " serial text PRIMARY KEY,"
    " dust_cents bigint NOT NULL DEFAULT 0 CHECK (dust_cents >= 0),"
    " award_cents double precision,"  // the award bucket; NULL is full
    " award_at double precision);"    // seconds since 1970 by the database's clock
    "CREATE TABLE owned_items ("
    " serial text NOT NULL, item_id text NOT NULL,"
    " bought_at timestamptz NOT NULL DEFAULT clock_timestamp(),"
    " seq bigint GENERATED ALWAYS AS IDENTITY,"
    " PRIMARY KEY (serial, item_id));"
    "CREATE TABLE scores ("
    " serial text NOT NULL, name text NOT NULL, level integer NOT NULL, kills bigint NOT NULL,"
    " updated_at timestamptz NOT NULL,"
    " PRIMARY KEY (serial, name));"
    "CREATE INDEX scores_by_kills ON scores (kills DESC, updated_at);"
    "CREATE INDEX scores_by_serial ON scores (serial, updated_at);"
    "CREATE TABLE cloud_profiles ("
    " serial text PRIMARY KEY, data text NOT NULL, updated_at timestamptz NOT NULL);"
    "CREATE TABLE registrations ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " code text NOT NULL, name text NOT NULL, mode text NOT NULL, created_at timestamptz NOT NULL);"
    "CREATE INDEX registrations_by_time ON registrations (created_at);"
    "CREATE TABLE new_serials ("
    " address text NOT NULL, serial text NOT NULL, first_seen timestamptz NOT NULL,"
    " PRIMARY KEY (address, serial));"
    "CREATE INDEX new_serials_by_time ON new_serials (first_seen);"
    // The lobby processes on this database, each with the last time it said
    // it was alive; each keeps its share of the per-address allowance by it.
    "CREATE TABLE lobby_processes ("
    " id text PRIMARY KEY, started_at timestamptz NOT NULL, seen_at timestamptz NOT NULL);",
};
static_assert(std::size(kMigrations) == PostgresLobbyStore::kSchemaVersion);

// Rolls back unless committed, so an error never leaves a transaction open
// on a connection that goes back to the pool.
class PgTransaction {
public:
    explicit PgTransaction(PgConnection& conn) : conn_(conn) { conn_.run("BEGIN"); }
    ~PgTransaction() {
        if (done_) return;
        try {
            conn_.run("ROLLBACK");
        } catch (...) {
            // A connection that cannot roll back is not given out again.
        }
    }
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    void commit() {
        done_ = true;
        conn_.run("COMMIT");
    }

private:
    PgConnection& conn_;
    bool done_ = false;
};

// The balance and owned items, read in one statement (one snapshot).
BalanceRow read_balance(PgConnection& c, const std::string& serial) {
    PgResult r = c.exec(
        "SELECT b.dust_cents, o.item_id FROM (SELECT $1::text AS serial) s"
        " LEFT JOIN balances b ON b.serial = s.serial"
        " LEFT JOIN owned_items o ON o.serial = s.serial"
        " ORDER BY o.seq",
        {serial});
    BalanceRow row;
    for (int i = 0; i < r.rows(); ++i) {
        if (i == 0 && !r.is_null(0, 0)) row.dust_cents = r.integer(0, 0);
        if (!r.is_null(i, 1)) row.owned_items.push_back(r.text(i, 1));
    }
    return row;
}

// SQLSTATEs that mean "not now" rather than "never": too busy (class 53),
// a statement or lock that ran out of time, and transactions the database
// rolled back whole to keep concurrent ones apart (run again first).
bool rolled_back_whole(const std::string& s) { return s == "40001" || s == "40P01"; }
bool busy(const std::string& s) {
    return s.rfind("53", 0) == 0 || s == "57014" || s == "55P03" || rolled_back_whole(s);
}

}  // namespace

bool PostgresLobbyStore::is_database_url(const std::string& db) {
    if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) return true;
    // A keyword/value string ("host=db1 dbname=inkclash") begins with a
    // keyword and "="; a mistyped keyword is then refused at start rather
    // than taken for a file name.
    size_t i = db.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    const size_t word = i;
    while (i < db.size() && ((db[i] >= 'a' && db[i] <= 'z') || db[i] == '_')) ++i;
    if (i == word) return false;
    i = db.find_first_not_of(" \t", i);
    return i != std::string::npos && db[i] == '=';
}

PostgresLobbyStore::PostgresLobbyStore(const std::string& url, int connections, std::chrono::milliseconds wait,
                                       Log log)
    : pool_(url, connections, wait, log) {
    // libpq's own words on a malformed URL may quote part of it (a password
    // among it), so only the fact is told.
    char* parse_error = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(url.c_str(), &parse_error);
    if (!parsed) {
        PQfreemem(parse_error);
        throw std::runtime_error("the database URL is not a valid PostgreSQL connection URI or string");
    }
    PQconninfoFree(parsed);
    try {
        std::unique_ptr<PgConnection> conn = pool_.connect_now();
        migrate(*conn);
        if (log) log("database " + conn->where() + ", schema version " + std::to_string(kSchemaVersion));
    } catch (const PgError& e) {
        throw std::runtime_error(std::string("database: ") + e.what());
    }
}

void PostgresLobbyStore::migrate(PgConnection& conn) {
    PgTransaction tx(conn);
    conn.run(kSchemaLock);
    conn.run(
        "CREATE TABLE IF NOT EXISTS lobby_schema ("
        " only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),"
        " version integer NOT NULL)");
    PgResult r = conn.exec("SELECT version FROM lobby_schema");
    const long long have = r.rows() > 0 ? r.integer(0, 0) : 0;
    if (have > kSchemaVersion) {
        // Never written over by an older server: it would not know what the
        // newer one keeps.
        throw std::runtime_error("the database has schema version " + std::to_string(have) +
                                 ", newer than this server's " + std::to_string(kSchemaVersion) +
                                 "; run a newer inkclash-lobby");
    }
    for (long long v = have; v < kSchemaVersion; ++v) conn.run(kMigrations[v]);
    conn.exec(
        "INSERT INTO lobby_schema (only_row, version) VALUES (true, $1)"
        " ON CONFLICT (only_row) DO UPDATE SET version = excluded.version",
        {kSchemaVersion});
    tx.commit();
}

template <class Work>
auto PostgresLobbyStore::with_connection(Work&& work) -> decltype(work(std::declval<PgConnection&>())) {
    for (int attempt = 1;; ++attempt) {
        try {
            PgConnectionPool::Lease lease = pool_.acquire();
            return work(*lease);
        } catch (const PgError& e) {
            if (e.connection_lost()) {
                pool_.connection_lost(e.what());
                // Nothing of this use reached the database (typically an idle
                // connection the database closed while restarting): safe to
                // run once more on a new connection.
                if (attempt == 1 && e.first_exchange()) continue;
                throw StoreUnavailable(e.what());
            }
            if (rolled_back_whole(e.sqlstate()) && attempt < 3) continue;
            if (busy(e.sqlstate())) throw StoreUnavailable(e.what());
            throw std::runtime_error(e.what());
        } catch (const PgPoolBusy& e) {
            throw StoreUnavailable(e.what());
        }
    }
}

bool PostgresLobbyStore::admit_serial(const std::string& serial, const std::string& address, int new_per_hour) {
    const bool known = with_connection([&](PgConnection& c) {
        PgResult r = c.exec(
            "SELECT EXISTS (SELECT 1 FROM balances WHERE serial = $1)"
            " OR EXISTS (SELECT 1 FROM scores WHERE serial = $1)"
            " OR EXISTS (SELECT 1 FROM cloud_profiles WHERE serial = $1)"
            " OR EXISTS (SELECT 1 FROM owned_items WHERE serial = $1)",
            {serial});
        return r.boolean(0, 0);
    });
    if (known) return true;
    return with_connection([&](PgConnection& c) {
        PgTransaction tx(c);
        // One address's count is read and raised by one process at a time.
        c.exec("SELECT pg_advisory_xact_lock($1::integer, hashtext($2))", {kAddressLock, address});
        c.exec("DELETE FROM new_serials WHERE first_seen <= clock_timestamp() - interval '1 hour'");
        // A serial this address already brought (stored or not) counts once.
        PgResult r = c.exec(
            "SELECT count(*) FILTER (WHERE serial <> $2), count(*) FILTER (WHERE serial = $2)"
            " FROM new_serials WHERE address = $1 AND first_seen > clock_timestamp() - interval '1 hour'",
            {address, serial});
        const bool counted = r.integer(0, 1) != 0;
        const bool admitted = counted || r.integer(0, 0) < new_per_hour;
        if (admitted && !counted) {
            c.exec("INSERT INTO new_serials (address, serial, first_seen) VALUES ($1, $2, clock_timestamp())",
                   {address, serial});
        }
        tx.commit();
        return admitted;
    });
}

std::vector<ScoreRow> PostgresLobbyStore::top_scores(int limit) {
    return with_connection([&](PgConnection& c) {
        PgResult r = c.exec("SELECT name, level, kills FROM scores ORDER BY kills DESC, updated_at ASC LIMIT $1",
                            {limit});
        std::vector<ScoreRow> rows;
        rows.reserve(static_cast<size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i) {
            rows.push_back({r.text(i, 0), static_cast<int>(r.integer(i, 1)), r.integer(i, 2)});
        }
        return rows;
    });
}

void PostgresLobbyStore::put_score(const std::string& serial, const std::string& name, int level, long long kills,
                                   int max_names) {
    with_connection([&](PgConnection& c) {
        PgTransaction tx(c);
        // Two processes storing names of one serial at once must not both
        // keep one too many.
        c.exec("SELECT pg_advisory_xact_lock($1::integer, hashtext($2))", {kSerialLock, serial});
        c.exec(
            "INSERT INTO scores (serial, name, level, kills, updated_at) VALUES ($1, $2, $3, $4, clock_timestamp())"
            " ON CONFLICT (serial, name) DO UPDATE SET"
            " level = excluded.level, kills = excluded.kills, updated_at = excluded.updated_at",
            {serial, name, level, kills});
        c.exec(
            "DELETE FROM scores WHERE serial = $1 AND name IN (SELECT name FROM scores WHERE serial = $1"
            " ORDER BY updated_at DESC, name DESC OFFSET $2)",
            {serial, std::max(max_names, 1)});
        tx.commit();
    });
}

BalanceRow PostgresLobbyStore::balance(const std::string& serial) {
    return with_connection([&](PgConnection& c) { return read_balance(c, serial); });
}

AwardResult PostgresLobbyStore::add_dust(const std::string& serial, long long cents, const AwardBucket& bucket,
                                         BalanceRow& after) {
    return with_connection([&](PgConnection& c) {
        PgTransaction tx(c);
        // The row lock makes every process's awards to this serial take turns
        // with each other and with its purchases.
        const std::string lock_row =
            "SELECT award_cents, award_at, extract(epoch FROM clock_timestamp())::float8"
            " FROM balances WHERE serial = $1 FOR UPDATE";
        PgResult r = c.exec(lock_row, {serial});
        if (r.rows() == 0) {
            // A serial's first award; a refusal rolls the empty row back.
            c.exec("INSERT INTO balances (serial) VALUES ($1) ON CONFLICT (serial) DO NOTHING", {serial});
            r = c.exec(lock_row, {serial});
        }
        const double now = r.real(0, 2);
        TokenBucket award = TokenBucket::full(bucket.capacity_cents, now);
        if (!r.is_null(0, 0) && !r.is_null(0, 1)) award = {r.real(0, 0), r.real(0, 1)};
        if (!award.take(static_cast<double>(cents), bucket.capacity_cents, bucket.refill_cents_per_second, now)) {
            after = read_balance(c, serial);
            return AwardResult::TooMany;
        }
        c.exec("UPDATE balances SET dust_cents = dust_cents + $2, award_cents = $3, award_at = $4 WHERE serial = $1",
               {serial, cents, award.tokens, award.at});
        after = read_balance(c, serial);
        tx.commit();
        return AwardResult::Added;
    });
}

PurchaseResult PostgresLobbyStore::buy(const std::string& serial, const std::string& item_id, long long cost_cents,
                                       BalanceRow& after) {
    return with_connection([&](PgConnection& c) {
        PgTransaction tx(c);
        // Purchases of one serial, from any process, take turns on its row.
        PgResult r = c.exec(
            "SELECT EXISTS (SELECT 1 FROM owned_items o WHERE o.serial = b.serial AND o.item_id = $2)"
            " FROM balances b WHERE b.serial = $1 FOR UPDATE OF b",
            {serial, item_id});
        if (r.rows() == 0) {
            after = read_balance(c, serial);
            const bool owned = std::find(after.owned_items.begin(), after.owned_items.end(), item_id) !=
                               after.owned_items.end();
            return owned ? PurchaseResult::AlreadyOwned : PurchaseResult::NotEnough;
        }
        if (r.boolean(0, 0)) {
            after = read_balance(c, serial);
            return PurchaseResult::AlreadyOwned;
        }
        // The guard keeps the balance from going below zero whatever happens.
        PgResult take = c.exec("UPDATE balances SET dust_cents = dust_cents - $2 WHERE serial = $1 AND dust_cents >= $2",
                               {serial, cost_cents});
        if (take.affected() != 1) {
            after = read_balance(c, serial);
            return PurchaseResult::NotEnough;
        }
        c.exec("INSERT INTO owned_items (serial, item_id) VALUES ($1, $2)", {serial, item_id});
        after = read_balance(c, serial);
        tx.commit();
        return PurchaseResult::Bought;
    });
}

void PostgresLobbyStore::put_cloud_profile(const std::string& serial, const std::string& json_text) {
    with_connection([&](PgConnection& c) {
        PgTransaction tx(c);
        c.exec(
            "INSERT INTO cloud_profiles (serial, data, updated_at) VALUES ($1, $2, clock_timestamp())"
            " ON CONFLICT (serial) DO UPDATE SET data = excluded.data, updated_at = excluded.updated_at",
            {serial, json_text});
        tx.commit();
    });
}

std::optional<std::string> PostgresLobbyStore::cloud_profile(const std::string& serial) {
    return with_connection([&](PgConnection& c) -> std::optional<std::string> {
        PgResult r = c.exec("SELECT data FROM cloud_profiles WHERE serial = $1", {serial});
        if (r.rows() == 0) return std::nullopt;
        return r.text(0, 0);
    });
}

void PostgresLobbyStore::add_registration(const std::string& code, const std::string& name, const std::string& mode) {
    with_connection([&](PgConnection& c) {
        PgTransaction tx(c);
        // Registrations are only useful while a host is waiting.
        c.exec("DELETE FROM registrations WHERE created_at < clock_timestamp() - interval '15 minutes'");
        c.exec("INSERT INTO registrations (code, name, mode, created_at) VALUES ($1, $2, $3, clock_timestamp())",
               {code, name, mode});
        tx.commit();
    });
}

int PostgresLobbyStore::heartbeat(const std::string& process, std::chrono::seconds live) {
    return with_connection([&](PgConnection& c) {
        PgTransaction tx(c);
        c.exec(
            "INSERT INTO lobby_processes (id, started_at, seen_at) VALUES ($1, clock_timestamp(), clock_timestamp())"
            " ON CONFLICT (id) DO UPDATE SET seen_at = excluded.seen_at",
            {process});
        // A process that stopped without saying so is forgotten after a while.
        c.exec("DELETE FROM lobby_processes WHERE seen_at < clock_timestamp() - interval '1 hour'");
        PgResult r = c.exec(
            "SELECT count(*) FROM lobby_processes WHERE seen_at > clock_timestamp() - make_interval(secs => $1)",
            {static_cast<long long>(live.count())});
        tx.commit();
        return static_cast<int>(r.integer(0, 0));
    });
}

void PostgresLobbyStore::leave(const std::string& process) {
    with_connection([&](PgConnection& c) { c.exec("DELETE FROM lobby_processes WHERE id = $1", {process}); });
}
