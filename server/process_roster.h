// This lobby process's place among the lobby processes that share one
// PostgreSQL database: it says in the database, every few seconds, that it is
// alive, and hands on how many are (itself included) whenever that changes,
// so the process can keep its share of what must not be exceeded in all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "postgres_lobby_store.h"

class ProcessRoster {
public:
    using Log = std::function<void(const std::string& line)>;

    // Says so once at once (so the share is right before the first request),
    // then every `every` on a thread of its own; a process is counted while
    // it said so within `live`. `on_count` is called with each new count,
    // from the constructor and then from that thread.
    ProcessRoster(PostgresLobbyStore& store, std::function<void(int)> on_count, Log log,
                  std::chrono::seconds every = std::chrono::seconds(2),
                  std::chrono::seconds live = std::chrono::seconds(10));
    // Stops the thread and takes this process off the list.
    ~ProcessRoster();
    ProcessRoster(const ProcessRoster&) = delete;
    ProcessRoster& operator=(const ProcessRoster&) = delete;

    // This process's name in the list: host, process id and a random part.
    const std::string& id() const { return id_; }

private:
    void beat();

    PostgresLobbyStore& store_;
    std::function<void(int)> on_count_;
    Log log_;
    const std::chrono::seconds every_;
    const std::chrono::seconds live_;
    std::string id_;
    int count_ = 0;  // only the constructor and then the thread touch it

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
