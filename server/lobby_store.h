// The lobby server's own SQLite file: Vorivo Duvu balances and owned items per
// game serial, scores, cloud profile copies and matchmaking registrations.
// One connection, used by one request at a time; every value is bound.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct ScoreRow {
    std::string name;
    int level = 1;
    long long kills = 0;
};

struct BalanceRow {
    long long dust_cents = 0;
    std::vector<std::string> owned_items;  // in the order bought
};

enum class PurchaseResult { Bought, AlreadyOwned, NotEnough };

class LobbyStore {
public:
    // Opens (creating when missing) the database file; throws std::runtime_error.
    explicit LobbyStore(const std::string& path);
    ~LobbyStore();
    LobbyStore(const LobbyStore&) = delete;
    LobbyStore& operator=(const LobbyStore&) = delete;

    std::vector<ScoreRow> top_scores(int limit);
    void put_score(const std::string& serial, const std::string& name, int level, long long kills);

    BalanceRow balance(const std::string& serial);
    // Adds cents to the balance (creating it) and returns the new balance.
    BalanceRow add_dust(const std::string& serial, long long cents);
    // Takes the cost and records the item in one transaction.
    PurchaseResult buy(const std::string& serial, const std::string& item_id, long long cost_cents,
                       BalanceRow& after);

    void put_cloud_profile(const std::string& serial, const std::string& json_text);
    std::optional<std::string> cloud_profile(const std::string& serial);

    void add_registration(const std::string& code, const std::string& name, const std::string& mode);

private:
    BalanceRow balance_locked(const std::string& serial);
    void exec(const char* sql);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};
