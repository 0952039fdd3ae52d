// Writes the backup copies of the database away from the frame thread. The
// store hands in an image of the database taken right after a commit; one
// background task writes it to the copies, then flushes the write-ahead log
// to the disk, so no stored change waits for either. An image still waiting
// when a newer one arrives is dropped for the newer one. Where there are no
// threads (the browser build), or no task can be started, the work is done
// at once on the caller's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "storage/db_location.h"

class BackupWriter {
public:
    explicit BackupWriter(const DbLocations& where);
    // Waits for the work handed in (see finish).
    ~BackupWriter();
    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;

    // After a commit: `image` (absent when the change needs no copies) is
    // written to the copies, and the log is flushed.
    void submit(std::optional<std::string> image);
    // Returns once everything handed in so far is written.
    void finish();
    // In the page: whether the browser refused to store the newest image
    // (there the page's storage holds the only lasting copy), until a later
    // image is stored. Always false on the desktop.
    bool page_copy_refused() const { return page_copy_refused_; }

private:
    struct Shared;
    // Writes whatever is waiting until nothing is, then marks the writer idle.
    static void drain(const std::shared_ptr<Shared>& s);

    std::shared_ptr<Shared> shared_;
    bool page_copy_refused_ = false;  // the page only, on its one thread
};
