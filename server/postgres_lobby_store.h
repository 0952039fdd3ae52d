// The lobby's data in a PostgreSQL database that several lobby processes
// share. Each call is one transaction on a connection from this process's
// bounded pool; whatever must hold across processes (balances and purchases,
// award buckets, the new serials each address brings, a serial's names on
// the leaderboard) is decided inside the database under its row and advisory
// locks, by the database's clock, never in one process's memory.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "lobby_store.h"
#include "pg_connection_pool.h"

class PostgresLobbyStore : public LobbyStore {
public:
    using Log = std::function<void(const std::string& line)>;

    // The schema version this server writes and reads.
    static constexpr int kSchemaVersion = 1;

    // True for the --db values that name a PostgreSQL database: libpq
    // connection URIs ("postgresql://..." or "postgres://...") and libpq
    // keyword/value strings ("host=... dbname=..."): anything beginning
    // with a lower-case word and "=".
    static bool is_database_url(const std::string& db);

    // Connects, then creates or migrates the schema in one transaction.
    // Throws std::runtime_error (never with the URL's password in it).
    PostgresLobbyStore(const std::string& url, int connections, std::chrono::milliseconds wait, Log log);

    bool admit_serial(const std::string& serial, const std::string& address, int new_per_hour) override;
    std::vector<ScoreRow> top_scores(int limit) override;
    void put_score(const std::string& serial, const std::string& name, int level, long long kills,
                   int max_names) override;
    BalanceRow balance(const std::string& serial) override;
    AwardResult add_dust(const std::string& serial, long long cents, const AwardBucket& bucket,
                         BalanceRow& after) override;
    PurchaseResult buy(const std::string& serial, const std::string& item_id, long long cost_cents,
                       BalanceRow& after) override;
    void put_cloud_profile(const std::string& serial, const std::string& json_text) override;
    std::optional<std::string> cloud_profile(const std::string& serial) override;
    void add_registration(const std::string& code, const std::string& name, const std::string& mode) override;

    // Marks the lobby process `process` alive now (by the database's clock)
    // and returns how many lobby processes on this database did so within the
    // last `live` (this one included). Throws StoreUnavailable like the rest.
    int heartbeat(const std::string& process, std::chrono::seconds live);
    // Takes the process off the list at a clean stop.
    void leave(const std::string& process);

private:
    // Runs `work` on a pooled connection. A connection lost before anything
    // reached the database is replaced and the work run once more; a lost
    // connection, an unreachable database or a database too busy to answer
    // becomes StoreUnavailable; any other failure std::runtime_error.
    template <class Work>
    auto with_connection(Work&& work) -> decltype(work(std::declval<PgConnection&>()));

    void migrate(PgConnection& conn);

    PgConnectionPool pool_;
};
