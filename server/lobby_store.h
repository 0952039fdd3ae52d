// Where the lobby keeps its data: Vorivo Duvu balances and owned items per
// game serial, scores, cloud profile copies and matchmaking registrations.
// The service talks only to this interface, so a shared database server can
// take SQLite's place when one machine is not enough. Every call is one
// atomic step; implementations are safe to call from many threads at once
// and throw std::runtime_error when the data cannot be read or written
// (StoreUnavailable when the database cannot be reached just now).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The database cannot be reached or is too busy just now: nothing was
// changed, or the change cannot be confirmed; the caller may try again later.
class StoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ScoreRow {
    std::string name;
    int level = 1;
    long long kills = 0;
};

struct BalanceRow {
    long long dust_cents = 0;
    std::vector<std::string> owned_items;  // in the order bought
};

// A token bucket in cents: holds at most `capacity_cents`, and refills
// `refill_cents_per_second` while below that.
struct AwardBucket {
    double capacity_cents = 0;
    double refill_cents_per_second = 0;
};

enum class AwardResult { Added, TooMany };
enum class PurchaseResult { Bought, AlreadyOwned, NotEnough };

class LobbyStore {
public:
    virtual ~LobbyStore() = default;

    // May something be stored for the serial at the request of `address`?
    // Yes when anything was ever stored for it; otherwise the serial is new,
    // and yes (counting it) only while the address brought fewer than
    // `new_per_hour` new serials in the last hour.
    virtual bool admit_serial(const std::string& serial, const std::string& address, int new_per_hour) = 0;

    // Best scores first, at most `limit` rows.
    virtual std::vector<ScoreRow> top_scores(int limit) = 0;
    // Adds or replaces the serial's row for `name`; when the serial then has
    // more than `max_names` rows, the least recently updated ones go.
    virtual void put_score(const std::string& serial, const std::string& name, int level, long long kills,
                           int max_names) = 0;

    virtual BalanceRow balance(const std::string& serial) = 0;
    // Takes `cents` from the serial's award bucket (full for a new serial)
    // and adds them to its balance, both or neither. `after` is the balance
    // afterwards (or unchanged when refused).
    virtual AwardResult add_dust(const std::string& serial, long long cents, const AwardBucket& bucket,
                                 BalanceRow& after) = 0;
    // Takes the cost and records the item, both or neither.
    virtual PurchaseResult buy(const std::string& serial, const std::string& item_id, long long cost_cents,
                               BalanceRow& after) = 0;

    virtual void put_cloud_profile(const std::string& serial, const std::string& json_text) = 0;
    virtual std::optional<std::string> cloud_profile(const std::string& serial) = 0;

    virtual void add_registration(const std::string& code, const std::string& name, const std::string& mode) = 0;
};
