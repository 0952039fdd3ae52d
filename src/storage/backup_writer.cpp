#include "storage/backup_writer.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include "platform/background.h"
#include "platform/browser_bridge.h"
#include "platform/file_io.h"
#include "platform/log_line.h"
#include "storage/db_backup.h"
#include "storage/db_recovery.h"

// Kept alive by the task too, so a task never outlives what it works on.
struct BackupWriter::Shared {
    explicit Shared(const DbLocations& w) : where(w) {}

    const DbLocations where;
    std::mutex mutex;
    std::condition_variable idle;
    // Work handed in and not started yet; guarded by `mutex`.
    bool waiting = false;
    std::optional<std::string> waiting_image;
    // A task is writing; guarded by `mutex`. Only one ever runs.
    bool busy = false;
    // Touched only by the one task that is writing.
    std::set<std::string> failing_copies;
    bool log_flush_failing = false;
};

namespace {

void flush_log(const DbLocations& where, bool& failing) {
    std::string why;
    const bool ok = file_io::flush_file(where.DB_PATH + "-wal", &why);
    if (!ok && !failing) log_line("[Inkclash] Could not flush the database log to the disk: " + why);
    failing = !ok;
}

}  // namespace

void BackupWriter::drain(const std::shared_ptr<Shared>& s) {
    for (;;) {
        std::optional<std::string> image;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (!s->waiting) {
                s->busy = false;
                s->idle.notify_all();
                return;
            }
            s->waiting = false;
            image = std::move(s->waiting_image);
            s->waiting_image.reset();
        }
        // Whatever happens, the writer ends idle: close() waits for that.
        try {
            if (image) write_backup_copies(*image, s->where, &s->failing_copies);
            flush_log(s->where, s->log_flush_failing);
        } catch (const std::exception& e) {
            log_line(std::string("[Inkclash] Could not update the backup copies: ") + e.what());
        }
    }
}

BackupWriter::BackupWriter(const DbLocations& where) : shared_(std::make_shared<Shared>(where)) {}

BackupWriter::~BackupWriter() { finish(); }

void BackupWriter::submit(std::optional<std::string> image) {
    if (browser_bridge().is_browser()) {
        // The page's storage is reached from the page's own thread only, and
        // its file system is memory: nothing to flush.
        finish();
        if (image) {
            write_backup_copies(*image, shared_->where, &shared_->failing_copies);
            page_copy_refused_ = shared_->failing_copies.count(BROWSER_DB_KEY) > 0;
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->waiting = true;
        // A change without copies of its own leaves a waiting image in place.
        if (image) shared_->waiting_image = std::move(image);
        if (shared_->busy) return;  // the running task takes it next
        shared_->busy = true;
    }
    std::shared_ptr<Shared> s = shared_;
    if (!start_background_task("backup_writer", [s] { drain(s); })) drain(s);
}

void BackupWriter::finish() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->idle.wait(lock, [&] { return !shared_->busy; });
}
