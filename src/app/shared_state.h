// What the frame loop shares with its background tasks for the whole run:
// the queue through which tasks hand work to the frame loop, the two-player
// peers, the matchmaking state and the count of AI generations still
// running. Tasks hold it by shared pointer, so it outlives every one of them;
// each field is read and written whole (atomics, the peers' own lock).
#pragma once

#include <atomic>
#include <memory>

#include "online/leaderboard_board.h"
#include "platform/action_queue.h"
#include "platform/atomic_shared_ptr.h"

class GameServer;
class GameClient;

// What online matchmaking is doing, and how a search ended.
enum class MatchmakingState { idle, searching, hosting };
enum class MatchmakingSuccess { none, client, host };

struct SharedState {
    // Background tasks put actions here; the frame loop runs them at the start
    // of the next frame.
    ActionQueue actions;
    // The two-player peers: at most one of each. Matchmaking tasks replace
    // them from background threads.
    AtomicSharedPtr<GameServer> server;
    AtomicSharedPtr<GameClient> client;
    // True for a player-against-player session, false for co-op.
    std::atomic<bool> pvp_mode{false};
    std::atomic<MatchmakingState> matchmaking_state{MatchmakingState::idle};
    std::atomic<MatchmakingSuccess> matchmaking_success{MatchmakingSuccess::none};
    std::atomic<bool> matchmaking_cancel{false};
    // The last search ended because the topic could not be read (the menu says so).
    std::atomic<bool> matchmaking_unreachable{false};
    // AI preset generations whose worker is still requesting pictures; the
    // load list shows its progress line while this is above 0.
    std::atomic<int> ai_preset_loading{0};
    // The newest global leaderboard, replaced whole by each fetch.
    LeaderboardBoard leaderboard;
};

// The queue alone, kept alive by the shared state (for tasks in lower layers).
inline std::shared_ptr<ActionQueue> action_queue_of(const std::shared_ptr<SharedState>& shared) {
    return std::shared_ptr<ActionQueue>(shared, &shared->actions);
}
