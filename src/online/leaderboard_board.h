// The newest global leaderboard, shared between the task that fetches it and
// the frame loop that shows it: replaced whole by each good fetch; a reader
// gets a snapshot that never changes under it.
#pragma once

#include <memory>
#include <utility>

#include "online/leaderboard_entry.h"
#include "platform/atomic_shared_ptr.h"

class LeaderboardBoard {
public:
    LeaderboardBoard() { now_.store(std::make_shared<const Leaderboard>()); }

    std::shared_ptr<const Leaderboard> get() const { return now_.load(); }
    void replace(Leaderboard entries) { now_.store(std::make_shared<const Leaderboard>(std::move(entries))); }

private:
    AtomicSharedPtr<const Leaderboard> now_;
};
