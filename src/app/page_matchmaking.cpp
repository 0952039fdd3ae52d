/*
 * Runs an online search from the frame loop, one short step at a time, so that nothing here waits
 * for the network. Starting it stores a PageMatchmaking in st.polled_search; each later step
 * passes that object to its own PolledMatchmaking member, which works through the port methods to
 * start requests and ask how far they are. Any outcome but waiting ends the search and is written
 * into the shared matchmaking fields, which the rest of the program reads.
 */
#include "app/page_matchmaking.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/game_app.h"
#include "app/matchmaking.h"
#include "app/polled_matchmaking.h"
#include "match/picture_shrink.h"
#include "net/game_client.h"
#include "net/game_server.h"

namespace {

void page_log(const std::string& text) {
    std::printf("[Inkclash] Matchmaking: %s\n", text.c_str());
    std::fflush(stdout);
}

// The clock never runs backwards and its zero point is arbitrary, so only the difference between
// two readings means anything.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using Progress = MatchmakingPort::Progress;

// No request counts as failed, and one without a result yet as running. `out` is also filled for
// an answer that is not ok, which lets the caller log its error.
Progress answer_progress(const std::shared_ptr<PendingHttp>& request, HttpResponse* out = nullptr) {
    if (!request) return Progress::failed;
    const std::optional<HttpResponse> r = request->result();
    if (!r) return Progress::running;
    if (out) *out = *r;
    return r->ok() ? Progress::succeeded : Progress::failed;
}

}  // namespace

// The real topic and peers. The peers go into the shared state as soon as
// they exist, so the frame loop polls them (and a cancel stops them).
class PageMatchmaking final : public MatchmakingPort {
public:
    explicit PageMatchmaking(AppState& st) : search(st.profile_name), st_(st), shared_(st.shared) {}

    PolledMatchmaking search;
    std::shared_ptr<GameClient> guest() const { return guest_; }

    void start_read() override { read_ = start_topic_read(); }
    Progress read_progress(std::vector<AnnouncedHost>& hosts) override {
        HttpResponse answer;
        const Progress p = answer_progress(read_, &answer);
        if (p == Progress::running) return p;
        // A failed request comes through here too: the verdict is whether hosts_in_read yields a
        // list, and `hosts` stays untouched when it does not.
        const auto read = hosts_in_read(answer, &shared_->matchmaking_cancel);
        if (!read) {
            page_log("the topic cannot be read" + (answer.error.empty() ? "" : ": " + answer.error));
            return Progress::failed;
        }
        hosts = *read;
        return Progress::succeeded;
    }
    // The leading :: picks the free function; without it the name would mean this method.
    void start_publish(const std::string& text) override { publish_ = ::start_publish(text); }
    Progress publish_progress() override {
        const Progress p = answer_progress(publish_);
        if (p == Progress::failed) page_log("the announcement was not published; trying again in about 10 seconds");
        return p;
    }

    bool start_join(const std::string& room) override {
        guest_ = std::make_shared<GameClient>(session_peer_options(st_.net_port));
        // The slot holds one guest peer, so whatever an earlier attempt left there is stopped as
        // it is replaced.
        if (auto old = shared_->client.exchange(guest_)) old->stop();
        return guest_->connect_via_relay(room);
    }
    Progress join_progress() override {
        // A cancel or another peer in the slot ends this attempt, even if the connection itself
        // would still succeed.
        if (!guest_ || shared_->client.load() != guest_) return Progress::failed;
        if (guest_->joining()) return Progress::running;
        return guest_->connected() ? Progress::succeeded : Progress::failed;
    }
    void drop_guest() override {
        if (!guest_) return;
        // The slot is emptied only if it still holds this peer. A failed exchange overwrites
        // `expected`, so a copy is used and guest_ still names the peer to stop.
        std::shared_ptr<GameClient> expected = guest_;
        shared_->client.compare_exchange_strong(expected, nullptr);
        guest_->stop();
        guest_.reset();
    }

    bool start_host() override {
        // The state stays "hosting" when the start fails below; step_polled_matchmaking sets it to
        // idle once the search ends.
        shared_->matchmaking_state = MatchmakingState::hosting;
        shared_->pvp_mode = true;
        host_ = std::make_shared<GameServer>(session_peer_options(st_.net_port));
        if (auto old = shared_->server.exchange(host_)) old->stop();
        if (host_->start()) return true;
        page_log("cannot host: " + host_->status());
        std::shared_ptr<GameServer> expected = host_;
        shared_->server.compare_exchange_strong(expected, nullptr);
        host_->stop();
        return false;
    }
    std::string host_room() override { return host_ ? host_->relay_code() : ""; }
    // False as soon as the slot holds another peer or none, as after a cancel or a failed start.
    bool host_running() override { return host_ && shared_->server.load() == host_ && host_->running(); }
    bool guest_arrived() override { return host_ && host_->connected(); }

private:
    AppState& st_;
    std::shared_ptr<SharedState> shared_;
    std::shared_ptr<PendingHttp> read_, publish_;
    std::shared_ptr<GameClient> guest_;
    std::shared_ptr<GameServer> host_;
};

void start_polled_matchmaking(GameApp& app) {
    AppState& st = app.state();
    // Replaces any earlier search. The state must already be "searching", since the first step
    // drops a search it finds idle.
    st.polled_search = std::make_shared<PageMatchmaking>(st);
}

void step_polled_matchmaking(GameApp& app) {
    AppState& st = app.state();
    if (!st.polled_search) return;
    SharedState& shared = *st.shared;
    const MatchmakingState now = shared.matchmaking_state.load();
    if (shared.matchmaking_cancel.load() || now == MatchmakingState::idle) {
        st.polled_search.reset();  // the canceller stopped the peers
        return;
    }
    // Held here: the outcome below may end the search.
    const std::shared_ptr<PageMatchmaking> search = st.polled_search;
    using Outcome = PolledMatchmaking::Outcome;
    const Outcome outcome = search->search.step(*search, steady_seconds());
    if (outcome == Outcome::waiting) return;
    // Cleared before the outcome is handled; the local pointer keeps the guest peer reachable for
    // the call below.
    st.polled_search.reset();
    switch (outcome) {
        case Outcome::joined:
            enter_matchmade_session(st, search->guest());
            return;
        case Outcome::guest_arrived:
            shared.matchmaking_state = MatchmakingState::idle;
            // check_matchmaking_success picks this up and opens the drawing phase.
            shared.matchmaking_success = MatchmakingSuccess::host;
            return;
        case Outcome::topic_unreachable:
            shared.matchmaking_unreachable = true;
            shared.matchmaking_state = MatchmakingState::idle;
            return;
        case Outcome::cannot_host:
        case Outcome::host_ended:
        case Outcome::waiting:
            // Back to idle with neither a success nor the unreachable mark set.
            shared.matchmaking_state = MatchmakingState::idle;
            return;
    }
}
