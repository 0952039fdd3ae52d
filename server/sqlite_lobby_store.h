// The lobby's data in one SQLite file. One connection, used by one call at a
// time; every value goes in by bind.
#pragma once

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "lobby_store.h"

class SqliteLobbyStore : public LobbyStore {
public:
    // Opens (creating when missing) the database file; throws std::runtime_error.
    explicit SqliteLobbyStore(const std::string& path);
    ~SqliteLobbyStore() override;
    SqliteLobbyStore(const SqliteLobbyStore&) = delete;
    SqliteLobbyStore& operator=(const SqliteLobbyStore&) = delete;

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

private:
    BalanceRow balance_locked(const std::string& serial);
    bool has_column(const char* table, const char* column);
    void exec(const char* sql);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> prepared_;  // by SQL text
};
