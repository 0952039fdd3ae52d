// A bounded set of connections to one PostgreSQL database, shared by the
// request threads of one lobby process. Connections are opened as they are
// needed, up to the bound; a caller waits a bounded time for a free one. A
// lost connection is dropped with the idle ones (they went down with it),
// and new ones are tried again, at most once a second while the database
// cannot be reached, so a database that is down costs a request no wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "pg_connection.h"

// Every connection of the pool stayed in use for the whole wait.
class PgPoolBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PgConnectionPool {
public:
    using Log = std::function<void(const std::string& line)>;

    // Connections made with `url` over the pool's defaults (time-outs, the
    // program's name). No connection is made until one is asked for.
    PgConnectionPool(std::string url, int size, std::chrono::milliseconds wait, Log log);
    ~PgConnectionPool();
    PgConnectionPool(const PgConnectionPool&) = delete;
    PgConnectionPool& operator=(const PgConnectionPool&) = delete;

    // One connection for one use; it goes back to the pool when the lease
    // ends, or is closed when it is no longer fit for use.
    class Lease {
    public:
        Lease(PgConnectionPool& pool, std::unique_ptr<PgConnection> conn) : pool_(&pool), conn_(std::move(conn)) {}
        ~Lease();
        Lease(Lease&& other) noexcept : pool_(other.pool_), conn_(std::move(other.conn_)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        PgConnection& operator*() { return *conn_; }
        PgConnection* operator->() { return conn_.get(); }

    private:
        PgConnectionPool* pool_;
        std::unique_ptr<PgConnection> conn_;
    };

    // Throws PgError (connection_lost) when the database cannot be reached,
    // PgPoolBusy when every connection stayed in use for the whole wait.
    Lease acquire();
    // Called when a connection was found lost: the idle ones are closed too.
    void connection_lost(const std::string& why);

    // Connects once outside the pool (start-up work such as the schema).
    std::unique_ptr<PgConnection> connect_now();

private:
    void give_back(std::unique_ptr<PgConnection> conn);
    void note_down(const std::string& why);
    void note_up();

    const std::string url_;
    const int size_;
    const std::chrono::milliseconds wait_;
    Log log_;

    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    int open_ = 0;  // idle, leased and being opened
    std::chrono::steady_clock::time_point next_try_{};
    bool down_ = false;
};
