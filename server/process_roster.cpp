#include "process_roster.h"

#include <unistd.h>

#include <cstdio>
#include <random>

namespace {

std::string make_id() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::random_device random;
    char id[320];
    // The random part tells apart two processes that got one pid on two
    // machines of the same name, or one machine restarted.
    std::snprintf(id, sizeof id, "%s:%d:%08x%08x", host, static_cast<int>(getpid()), random(), random());
    return id;
}

}  // namespace

ProcessRoster::ProcessRoster(PostgresLobbyStore& store, std::function<void(int)> on_count, Log log,
                             std::chrono::seconds every, std::chrono::seconds live)
    : store_(store), on_count_(std::move(on_count)), log_(std::move(log)), every_(every), live_(live), id_(make_id()) {
    beat();
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, every_, [this] { return stopping_; })) {
            lock.unlock();
            beat();
            lock.lock();
        }
    });
}

ProcessRoster::~ProcessRoster() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    try {
        store_.leave(id_);
    } catch (const std::exception&) {
        // Forgotten by the others once its time runs out.
    }
}

void ProcessRoster::beat() {
    int count;
    try {
        count = store_.heartbeat(id_, live_);
    } catch (const std::exception&) {
        // While the database cannot be reached the last count stands; the
        // pool already logs the outage.
        return;
    }
    if (count < 1) count = 1;
    if (count == count_) return;
    count_ = count;
    if (log_) log_("lobby processes on this database: " + std::to_string(count));
    if (on_count_) on_count_(count);
}
