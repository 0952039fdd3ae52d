#include "app/matchmaking.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "app/game_app.h"
#include "app/nav_actions.h"
#include "app/page_matchmaking.h"
#include "app/scenes.h"
#include "match/picture_shrink.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "net/join_code.h"
#include "net/party_messages.h"
#include "online/lobby_client.h"
#include "online/matchmaking_topic.h"
#include "platform/background.h"

namespace {

// Each search gets a number; tasks of an older search stop as soon as a newer
// one starts, even when the player cancelled and searched again in between
// (the cancel flag alone is cleared again by the new search).
std::atomic<unsigned> search_number{0};

// What a search needs from the frame loop, copied when it starts.
struct SearchContext {
    unsigned number = 0;
    std::string profile_name;
    int port = NET_PORT;
    GameApp* app = nullptr;
    std::weak_ptr<const bool> alive;  // the app's lifetime token
    std::shared_ptr<SharedState> shared;  // the peers, the state and the queue
};

void log_line(const std::string& text) {
    std::printf("[Inkclash] Matchmaking: %s\n", text.c_str());
    std::fflush(stdout);
}

bool superseded(const SearchContext& ctx) { return search_number.load() != ctx.number; }
bool cancelled(const SearchContext& ctx) { return ctx.shared->matchmaking_cancel.load() || superseded(ctx); }

// Stops and drops `peer` if it is still the session's host peer.
void drop_host(SharedState& shared, const std::shared_ptr<GameServer>& peer) {
    std::shared_ptr<GameServer> expected = peer;
    shared.server.compare_exchange_strong(expected, nullptr);
    peer->stop();
}

// Step 5, on the frame loop: the guest peer found a host.
void joined_host(const SearchContext& ctx, const std::shared_ptr<GameClient>& peer) {
    if (!ctx.alive.lock()) {
        peer->stop();
        return;
    }
    enter_matchmade_session(ctx.app->state(), peer);
}

void host_loop(SearchContext ctx, std::shared_ptr<GameServer> host, std::string code) {
    ctx.shared->pvp_mode = true;
    // The first announcement waits a moment for the relay room, so that it
    // can name it (a relay answers within its time-out either way).
    for (int waited = 0; host->relay_opening() && waited < MATCHMAKING_RELAY_WAIT_PASSES && !cancelled(ctx); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(MATCHMAKING_PASS_MS));
    }
    for (long passes = 0;; ++passes) {
        if (ctx.shared->matchmaking_state.load() != MatchmakingState::hosting || ctx.shared->server.load() != host || !host->running() ||
            cancelled(ctx)) {
            return;
        }
        // Each announcement names the relay room open at the time, if any.
        if (passes % MATCHMAKING_PASSES_PER_ANNOUNCEMENT == 0 &&
            !publish_announcement(announcement_text(ctx.profile_name, code, host->relay_code()))) {
            log_line("the announcement was not published; trying again in about 10 seconds");
        }
        if (host->connected()) {
            ctx.shared->matchmaking_state = MatchmakingState::idle;
            ctx.shared->matchmaking_success = MatchmakingSuccess::host;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(MATCHMAKING_PASS_MS));
    }
}

// Steps 2 to 4: read the topic and try the announced hosts, newest first.
// Returns the connected guest peer, or null.
std::shared_ptr<GameClient> join_announced_host(const SearchContext& ctx, bool& read_failed) {
    const auto hosts = read_announced_hosts(&ctx.shared->matchmaking_cancel);
    if (!hosts) {
        read_failed = true;
        return nullptr;
    }
    // Each code once in a search: one that failed is not tried again.
    for (const AnnouncedHost& h : distinct_hosts(*hosts)) {
        if (cancelled(ctx)) return nullptr;
        auto peer = std::make_shared<GameClient>(session_peer_options(ctx.port));
        // A host without a join code (a page) is reached through its room only.
        if (!h.code.empty()) {
            const std::string address = code_to_ip(h.code);
            if (address.empty()) continue;
            if (peer->connect(address)) return peer;
        }
        // Blocked on the direct way: the host's relay room, when it named one.
        if (!h.room.empty() && !cancelled(ctx) && peer->connect_via_relay(h.room)) return peer;
    }
    return nullptr;
}

// Step 7: no host could be joined, so this side hosts.
void become_host(const SearchContext& ctx) {
    ctx.shared->matchmaking_state = MatchmakingState::hosting;
    auto host = std::make_shared<GameServer>(session_peer_options(ctx.port));
    if (auto old = ctx.shared->server.exchange(host)) old->stop();
    if (!host->start()) {
        log_line("cannot host: " + host->status());
        drop_host(*ctx.shared, host);
        if (!superseded(ctx)) ctx.shared->matchmaking_state = MatchmakingState::idle;
        return;
    }
    // A cancel that came while the peer started found no peer to stop.
    if (cancelled(ctx)) {
        drop_host(*ctx.shared, host);
        return;
    }
    const std::string code = ip_to_code(host->display_ip());
    register_matchmaking_async(code, ctx.profile_name);
    if (!start_background_task("host_loop", [ctx, host, code] { host_loop(ctx, host, code); })) {
        drop_host(*ctx.shared, host);
        ctx.shared->matchmaking_state = MatchmakingState::idle;
    }
}

void search_task(const SearchContext& ctx) {
    try {
        bool read_failed = false;
        std::shared_ptr<GameClient> peer = join_announced_host(ctx, read_failed);
        if (read_failed) {
            log_line("the topic cannot be read");
            if (!superseded(ctx) && !ctx.shared->matchmaking_cancel.load()) {
                ctx.shared->matchmaking_unreachable = true;
                ctx.shared->matchmaking_state = MatchmakingState::idle;
            }
            return;
        }
        if (peer) {
            // A connection made after a plain cancel still counts (the queued
            // action drops it when the cancel also dropped the peer); one made
            // after a newer search started belongs to nobody.
            if (superseded(ctx)) {
                peer->stop();
                return;
            }
            if (auto old = ctx.shared->client.exchange(peer)) old->stop();
            ctx.shared->actions.put([ctx, peer] { joined_host(ctx, peer); });
            return;
        }
        if (cancelled(ctx)) return;
        become_host(ctx);
    } catch (const std::exception& e) {
        log_line(std::string("the search failed: ") + e.what());
        if (!superseded(ctx)) ctx.shared->matchmaking_state = MatchmakingState::idle;
    }
}

}  // namespace

void start_matchmaking(GameApp& app) {
    AppState& st = app.state();
    SearchContext ctx;
    ctx.number = ++search_number;
    ctx.profile_name = st.profile_name;
    ctx.port = st.net_port;
    ctx.app = &app;
    ctx.alive = st.lifetime;
    ctx.shared = st.shared;
    st.shared->matchmaking_cancel = false;
    st.shared->matchmaking_unreachable = false;
    st.shared->matchmaking_success = MatchmakingSuccess::none;
    st.shared->matchmaking_state = MatchmakingState::searching;
    // Without background tasks (the page) the frame loop steps the search.
    if (!background_tasks_available()) {
        start_polled_matchmaking(app);
        return;
    }
    st.polled_search.reset();
    if (!start_background_task("search_task", [ctx] { search_task(ctx); })) {
        st.shared->matchmaking_state = MatchmakingState::idle;
    }
}

void enter_matchmade_session(AppState& st, const std::shared_ptr<GameClient>& peer) {
    SharedState& shared = *st.shared;
    if (!peer || shared.client.load() != peer) return;  // a cancel dropped it meanwhile
    if (!st.canvas) open_new_studio(st);
    peer->send_data(sprites_message(st.canvas->get_play_sprites_b64(), st.profile_name));
    peer->set_pvp_mode(true);
    shared.pvp_mode = true;
    shared.matchmaking_state = MatchmakingState::idle;
    shared.matchmaking_success = MatchmakingSuccess::client;
}

void cancel_matchmaking_by_ready(GameApp& app) {
    SharedState& shared = *app.state().shared;
    shared.matchmaking_cancel = true;
    shared.matchmaking_state = MatchmakingState::idle;
    app.cleanup_network();
}

void check_matchmaking_success(GameApp& app) {
    AppState& st = app.state();
    const MatchmakingSuccess found = st.shared->matchmaking_success.exchange(MatchmakingSuccess::none);
    if (found == MatchmakingSuccess::none) return;
    open_new_studio(st);
    st.canvas->show_message(found == MatchmakingSuccess::client ? " Connected to Host successfully!"
                                                                 : " Connection Success (UPnP/Port Forwarding works!)",
                            300);
    app.switch_scene(SCENE_MULTI_DRAW);
}
