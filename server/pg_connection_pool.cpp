/*
 * Hands out connections as leases and takes them back when the lease is destroyed. acquire()
 * prefers an idle connection, then opens a new one while open_ is below size_, and otherwise waits
 * on freed_. mutex_ guards idle_, open_, next_try_ and down_, but connecting, closing and logging
 * happen with it released, so a slow network does not block other threads. down_ and next_try_
 * together make calls fail at once between attempts.
 */
#include "pg_connection_pool.h"

#include <utility>

namespace {

// While the database cannot be reached, one new connection is tried at most
// this often; requests in between are answered at once.
constexpr std::chrono::milliseconds kRetryEvery{1000};

}  // namespace

// A size below 1 becomes 1; with no slot at all, acquire() could only wait and give up.
PgConnectionPool::PgConnectionPool(std::string url, int size, std::chrono::milliseconds wait, Log log)
    : url_(std::move(url)), size_(size < 1 ? 1 : size), wait_(wait), log_(std::move(log)) {}

PgConnectionPool::~PgConnectionPool() = default;

// A moved-from lease holds no connection and returns nothing. The pool is held by plain pointer,
// so it must outlive its leases.
PgConnectionPool::Lease::~Lease() {
    if (conn_) pool_->give_back(std::move(conn_));
}

// connect_timeout and the keepalive times are in seconds, tcp_user_timeout and statement_timeout
// in milliseconds. A URL that sets "options" replaces that whole string, including the statement
// limit.
std::unique_ptr<PgConnection> PgConnectionPool::connect_now() {
    // A database that is down or a network that drops packets never holds a
    // request for long: bounded connecting, TCP keep-alive probes, and a
    // bound on unacknowledged data and on each statement. The URL may set
    // any of these itself.
    return std::make_unique<PgConnection>(url_, std::initializer_list<std::pair<const char*, const char*>>{
                                                    {"connect_timeout", "5"},
                                                    {"keepalives", "1"},
                                                    {"keepalives_idle", "10"},
                                                    {"keepalives_interval", "5"},
                                                    {"keepalives_count", "3"},
                                                    {"tcp_user_timeout", "10000"},
                                                    {"options", "-c statement_timeout=5000"},
                                                    {"application_name", "inkclash-lobby"},
                                                });
}

PgConnectionPool::Lease PgConnectionPool::acquire() {
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!idle_.empty()) {
            std::unique_ptr<PgConnection> conn = std::move(idle_.back());
            idle_.pop_back();
            lock.unlock();
            conn->start_use();
            return Lease(*this, std::move(conn));
        }
        if (open_ < size_) {
            // After a failed attempt at time 0, a call at 400 ms throws here, and one at 1000 ms
            // may connect again. Idle connections are handed out above regardless of down_.
            if (down_ && std::chrono::steady_clock::now() < next_try_) {
                throw PgError("database unreachable (trying again shortly)", "", true, true);
            }
            // The slot is claimed before unlocking, so threads arriving during the connect count
            // it and cannot exceed size_.
            ++open_;
            lock.unlock();
            try {
                std::unique_ptr<PgConnection> conn = connect_now();
                note_up();
                conn->start_use();
                return Lease(*this, std::move(conn));
            } catch (const PgError& e) {
                {
                    std::lock_guard<std::mutex> relock(mutex_);
                    --open_;
                    next_try_ = std::chrono::steady_clock::now() + kRetryEvery;
                }
                freed_.notify_one();
                note_down(e.what());
                throw;
            }
        }
        // The deadline is fixed on entry, so repeated wake-ups do not extend the wait. A timeout
        // gives up only if there is still neither an idle connection nor a free slot; otherwise
        // the loop tries again.
        if (freed_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() && open_ >= size_) {
            throw PgPoolBusy("every database connection stayed in use");
        }
    }
}

void PgConnectionPool::give_back(std::unique_ptr<PgConnection> conn) {
    const bool keep = conn->reusable();
    if (!keep) conn.reset();  // closed outside the pool's lock
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (keep) {
            idle_.push_back(std::move(conn));
        } else {
            --open_;
        }
    }
    freed_.notify_one();
}

void PgConnectionPool::connection_lost(const std::string& why) {
    std::vector<std::unique_ptr<PgConnection>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Leased connections stay counted until their leases end: with 5 open and 3 idle, open_
        // drops to 2. Several slots may come free, hence notify_all below.
        dropped.swap(idle_);
        open_ -= static_cast<int>(dropped.size());
    }
    dropped.clear();
    freed_.notify_all();
    note_down(why);
}

// Only the change from up to down is logged, however many threads report the same outage. It locks
// mutex_ itself, so callers must not hold it.
void PgConnectionPool::note_down(const std::string& why) {
    bool was_up;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        was_up = !down_;
        down_ = true;
    }
    if (was_up && log_) log_("database connection lost: " + why);
}

// Called only after a new connection succeeds; reusing an idle one does not clear down_.
void PgConnectionPool::note_up() {
    bool was_down;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        was_down = down_;
        down_ = false;
    }
    if (was_down && log_) log_("database connection back");
}
