/*
 * Shares relay rooms between processes through NATS: a room's code names a few subjects, and the
 * host's process and the guest's each subscribe to their half. connect comes first; claim then
 * reserves a code for a host here, and join reaches a host elsewhere. NATS threads hand messages
 * to the loop thread, where take routes them to a request's answer or into the rooms. Requests
 * that must wait for a reply run on helper threads, which post the outcome back, so links_ is used
 * from the loop without a lock. tick and lost_connection end rooms whose other side is gone.
 */
#include "relay_nats_bridge.h"

#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "relay_clock.h"
#include "relay_nats_end.h"
#include "relay_protocol.h"

using nlohmann::json;

namespace {

constexpr const char* kPrefix = "inkclash.relay.";
// Requests waiting for a helper; beyond it an open or join is refused at once.
constexpr std::size_t kMaxJobs = 1024;
constexpr int kHelpers = 2;
constexpr int kProbeTimeoutMs = 1000;
constexpr int kJoinTimeoutMs = 3000;
constexpr int kAliveTimeoutMs = 3000;
// A shared room that has heard nothing from the other process this long asks after it.
constexpr double kAskAfterSeconds = 5;
// Requests between relay processes are small; anything longer is not one.
constexpr int kMaxRequestBytes = 256;
constexpr std::size_t kJoinIdLength = 16;

std::string host_subject(const std::string& code) { return kPrefix + code + ".host"; }
std::string to_host_subject(const std::string& code) { return kPrefix + code + ".to_host"; }
// The join id is in the subject so that frames for one guest do not reach another who joined or
// tried the same code.
std::string to_guest_subject(const std::string& code, const std::string& join) {
    return kPrefix + code + ".to_guest." + join;
}
std::string guest_subject(const std::string& code, const std::string& join) {
    return kPrefix + code + ".guest." + join;
}

// 8 random bytes give 16 lowercase hex digits, the form valid_join_id asks for: 0x3f becomes "3f".
// The result is empty when no random bytes can be had, which join turns into an error.
std::string random_join_id() {
    unsigned char bytes[kJoinIdLength / 2];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

// The id comes from another process and becomes part of a subject, so dots, spaces and the
// wildcards * and > must not get in.
bool valid_join_id(const std::string& id) {
    if (id.size() != kJoinIdLength) return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// What a request brought: NATS's status and, when NATS_OK, the answer.
struct Answer {
    natsStatus status = NATS_ERR;
    json body;
};

// Blocks for up to timeout_ms, so it belongs on a helper thread, not on the loop. A reply that is
// missing, too long or not a JSON object becomes an empty object, because json's value() throws on
// other kinds; callers then get their defaults.
Answer request(natsConnection* nc, const std::string& subject, const json& body, int timeout_ms) {
    Answer a;
    natsMsg* reply = nullptr;
    const std::string text = body.dump();
    a.status = natsConnection_Request(&reply, nc, subject.c_str(), text.data(), static_cast<int>(text.size()),
                                      timeout_ms);
    if (a.status == NATS_OK && reply) {
        const int n = natsMsg_GetDataLength(reply);
        if (n > 0 && n <= kMaxRequestBytes) {
            a.body = json::parse(std::string(natsMsg_GetData(reply), static_cast<std::size_t>(n)), nullptr, false);
        }
    }
    if (reply) natsMsg_Destroy(reply);
    if (!a.body.is_object()) a.body = json::object();
    return a;
}

void respond(natsConnection* nc, natsMsg* msg, const json& body) {
    const char* reply = natsMsg_GetReply(msg);
    if (!reply || !*reply) return;
    const std::string text = body.dump();
    natsConnection_Publish(nc, reply, text.data(), static_cast<int>(text.size()));
}

}  // namespace

// What NATS's own threads reach: the connection, the way into the loop, and
// the helper threads' queue. It outlives the bridge until NATS reports the
// connection closed.
struct RelayNatsBridge::Shared {
    natsConnection* nc = nullptr;
    RelayNatsBridge* bridge = nullptr;  // used only on the loop thread
    Post post;
    std::atomic<bool> closing{false};

    std::mutex lock;
    std::condition_variable changed;
    int live_subscriptions = 0;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::vector<std::thread> helpers;

    static void on_message(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
        auto* s = static_cast<Shared*>(closure);
        // The handler owns the message. A shared_ptr frees it on every path, and can be copied
        // along with the task, as std::function requires.
        std::shared_ptr<natsMsg> held(msg, natsMsg_Destroy);
        if (s->closing) return;
        s->post([bridge = s->bridge, held] { bridge->take(natsMsg_GetSubject(held.get()), held); });
    }
    // NATS calls this once a subscription's last handler has returned; the destructor waits for
    // the count to reach zero.
    static void on_complete(void* closure) {
        auto* s = static_cast<Shared*>(closure);
        std::lock_guard<std::mutex> g(s->lock);
        --s->live_subscriptions;
        s->changed.notify_all();
    }
    static void on_disconnected(natsConnection*, void* closure) {
        auto* s = static_cast<Shared*>(closure);
        if (s->closing) return;
        s->post([bridge = s->bridge] { bridge->lost_connection(); });
    }
    static void on_error(natsConnection*, natsSubscription*, natsStatus err, void* closure) {
        auto* s = static_cast<Shared*>(closure);
        if (s->closing) return;
        const std::string text = natsStatus_GetText(err);
        s->post([bridge = s->bridge, text] { bridge->log_("nats: " + text); });
    }
    // Deletes the holder made in connect, and with it NATS's share of Shared, which may be the
    // last one.
    static void on_closed(natsConnection*, void* closure) {
        delete static_cast<std::shared_ptr<Shared>*>(closure);
    }

    void run_helper() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> g(lock);
                changed.wait(g, [this] { return stopping || !jobs.empty(); });
                // Stopping wins over waiting jobs: what is still queued is dropped, not run.
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Run with the lock released, so that jobs can be queued, and taken by the other
            // helper, during a long request.
            job();
        }
    }
    bool ask(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> g(lock);
            if (stopping || jobs.size() >= kMaxJobs) return false;
            jobs.push_back(std::move(job));
        }
        changed.notify_all();
        return true;
    }
};

// A room of this process that NATS knows of: the subjects taken for it and,
// once two processes share it, the end standing for the other one.
struct RelayNatsBridge::Link {
    bool host_here = true;
    std::string join;  // the guest's join name, once there is a guest elsewhere
    std::vector<natsSubscription*> subscriptions;
    std::unique_ptr<RelayNatsEnd> remote;
    std::string ask_subject;  // where "still there?" goes
    double heard_at = 0;
    bool asking = false;

    ~Link() {
        for (natsSubscription* sub : subscriptions) {
            natsSubscription_Unsubscribe(sub);
            natsSubscription_Destroy(sub);
        }
    }
};

RelayNatsBridge::RelayNatsBridge(RelayRooms& rooms, Post post, Log log, std::size_t frame_bytes)
    : rooms_(rooms), post_(std::move(post)), log_(std::move(log)), frame_bytes_(frame_bytes),
      shared_(std::make_shared<Shared>()) {
    shared_->bridge = this;
    shared_->post = post_;
}

// The order matters: flags first, so callbacks stop posting and idle helpers return; links next,
// while the connection they unsubscribe from still exists; then the close, without which a helper
// could sit in a request for its full timeout and hold up the thread join; and the connection is
// destroyed last.
RelayNatsBridge::~RelayNatsBridge() {
    shared_->closing = true;
    {
        std::lock_guard<std::mutex> g(shared_->lock);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    links_.clear();
    if (shared_->nc) natsConnection_Close(shared_->nc);  // wakes requests still waiting
    for (std::thread& t : shared_->helpers) t.join();
    {
        // No message handler may still run once the bridge is gone.
        std::unique_lock<std::mutex> g(shared_->lock);
        shared_->changed.wait_for(g, std::chrono::seconds(5), [this] { return shared_->live_subscriptions <= 0; });
    }
    if (shared_->nc) natsConnection_Destroy(shared_->nc);
}

bool RelayNatsBridge::connect(const std::string& url, std::string& error) {
    natsOptions* opts = nullptr;
    if (natsOptions_Create(&opts) != NATS_OK) {
        error = "cannot set up the NATS client";
        return false;
    }
    // NATS gets a share of its own, on the heap because a callback argument is a plain pointer.
    // on_closed deletes it; when connecting fails, this function does.
    auto* holder = new std::shared_ptr<Shared>(shared_);
    Shared* s = shared_.get();
    natsStatus st = natsOptions_SetURL(opts, url.c_str());
    if (st == NATS_OK) st = natsOptions_SetName(opts, "inkclash-relay");
    // One pool of delivery threads for every room's subjects, each subject
    // still delivered in order.
    if (st == NATS_OK) st = natsOptions_UseGlobalMessageDelivery(opts, true);
    // -1 keeps retrying without end, 500 ms apart. Rooms shared at the time are closed by
    // lost_connection; the client renews the remaining subscriptions once it has reconnected.
    if (st == NATS_OK) st = natsOptions_SetMaxReconnect(opts, -1);
    if (st == NATS_OK) st = natsOptions_SetReconnectWait(opts, 500);
    if (st == NATS_OK) st = natsOptions_SetTimeout(opts, 3000);
    if (st == NATS_OK) st = natsOptions_SetDisconnectedCB(opts, &Shared::on_disconnected, s);
    if (st == NATS_OK) st = natsOptions_SetErrorHandler(opts, &Shared::on_error, s);
    if (st == NATS_OK) st = natsOptions_SetClosedCB(opts, &Shared::on_closed, holder);
    if (st == NATS_OK) st = natsConnection_Connect(&s->nc, opts);
    natsOptions_Destroy(opts);
    if (st != NATS_OK) {
        delete holder;
        s->nc = nullptr;
        error = std::string("cannot reach NATS at ") + url + ": " + natsStatus_GetText(st);
        return false;
    }
    // Logged, not refused, since smaller frames still pass. The length prefix travels with the
    // body, so it counts against the server's limit.
    const int64_t payload = natsConnection_GetMaxPayload(s->nc);
    if (payload < static_cast<int64_t>(frame_bytes_ + RELAY_PREFIX_BYTES)) {
        log_("nats: the server takes messages up to " + std::to_string(payload) +
             " bytes; larger frames close their room");
    }
    for (int i = 0; i < kHelpers; ++i) s->helpers.emplace_back([s] { s->run_helper(); });
    return true;
}

bool RelayNatsBridge::subscribe(const std::string& subject, natsSubscription** out) {
    *out = nullptr;
    if (natsConnection_Subscribe(out, shared_->nc, subject.c_str(), &Shared::on_message, shared_.get()) != NATS_OK) {
        return false;
    }
    // Held until the count is raised, so an on_complete that fires at once waits its turn and
    // cannot lower the count before this subscription is in it.
    std::lock_guard<std::mutex> g(shared_->lock);
    if (natsSubscription_SetOnCompleteCB(*out, &Shared::on_complete, shared_.get()) == NATS_OK) {
        ++shared_->live_subscriptions;
    }
    return true;
}

// Takes three steps: a helper probes whether another process holds the code, the same helper
// subscribes to its subjects, and the loop records the link. done gets an empty string on success
// and otherwise the reason for the refusal.
void RelayNatsBridge::claim(const std::string& code, Done done) {
    Shared* s = shared_.get();
    auto asked = [this, s, code, done] {
        const Answer a = request(s->nc, host_subject(code), {{"op", "probe"}}, kProbeTimeoutMs);
        std::vector<natsSubscription*> subs;
        bool taken = false;
        // No process answers, or one that no longer holds the code.
        const bool free = a.status == NATS_NO_RESPONDERS || (a.status == NATS_OK && !a.body.value("taken", false));
        if (free) {
            // Subscribed and known to the NATS server before the host hears
            // its code, so a guest's join right after finds the room.
            for (const std::string& subject : {host_subject(code), to_host_subject(code)}) {
                natsSubscription* sub = nullptr;
                if (subscribe(subject, &sub)) subs.push_back(sub);
            }
            // Both subjects or nothing: with one subscription out of two, taken stays false and
            // the link gives that one back. The flush waits for the server's answer, which shows
            // that it has seen the subscriptions.
            taken = subs.size() == 2 && natsConnection_FlushTimeout(s->nc, kProbeTimeoutMs) == NATS_OK;
        }
        s->post([this, code, done, status = a.status, free, subs, taken] {
            auto link = std::make_unique<Link>();
            link->subscriptions = subs;  // left again when `link` goes, unless kept below
            // An answer that the code is taken is final; a timeout proves neither free nor taken,
            // so it falls through to unavailable.
            if (status == NATS_OK && !free) return done("room code in use, try again");
            if (!free || !taken) return done("relay unavailable, try later");
            // Another claim in this process may have taken the same code while the probe was under
            // way.
            if (links_.count(code)) return done("room code in use, try again");
            links_[code] = std::move(link);
            done("");
        });
    };
    if (!shared_->nc || !s->ask(std::move(asked))) done("relay busy, try later");
}

// Text returned is a refusal, and done is then not called. An empty return means the request is
// queued and done gets the outcome later, unless the guest has left by then.
std::string RelayNatsBridge::join(const std::string& code, RelayEnd& guest, Done done) {
    if (!shared_->nc) return "relay unavailable, try later";
    if (links_.count(code)) return "room is full";
    const std::string join = random_join_id();
    if (join.empty()) return "server error";
    auto link = std::make_unique<Link>();
    link->host_here = false;
    link->join = join;
    link->ask_subject = host_subject(code);
    link->remote = std::make_unique<RelayNatsEnd>(shared_->nc, to_host_subject(code));
    // Subscribed before asking, so nothing the host's process sends once it
    // takes the guest is missed.
    natsSubscription* sub = nullptr;
    for (const std::string& subject : {to_guest_subject(code, join), guest_subject(code, join)}) {
        if (!subscribe(subject, &sub)) return "relay unavailable, try later";
        link->subscriptions.push_back(sub);
    }
    // The room is given *link->remote itself; moving the unique_ptr into links_ leaves that object
    // where it is. An error return destroys link, which also leaves the subjects.
    const std::string err = rooms_.attach_remote(code, *link->remote, guest, relay_clock_seconds());
    if (!err.empty()) return err;
    links_[code] = std::move(link);

    Shared* s = shared_.get();
    auto asked = [this, s, code, join, done] {
        const Answer a = request(s->nc, host_subject(code), {{"op", "join"}, {"join", join}}, kJoinTimeoutMs);
        s->post([this, code, join, done, a] {
            auto it = links_.find(code);
            // The id is compared as well as the code: one guest may leave and another join the
            // same code while the request waits, and the old answer must not settle the new join.
            if (it == links_.end() || it->second->join != join) return;  // the guest left meanwhile
            std::string refusal;
            if (a.status == NATS_NO_RESPONDERS) refusal = "no such room";
            else if (a.status != NATS_OK) refusal = "relay unavailable, try later";
            else if (a.body.value("ok", false) != true) refusal = a.body.value("error", std::string("room is full"));
            if (!refusal.empty()) {
                rooms_.forget(code);
                return done(refusal);
            }
            // From here tick and lost_connection count the room as shared, and its quiet time
            // starts at this answer.
            it->second->remote->accepted = true;
            it->second->heard_at = relay_clock_seconds();
            done("");
        });
    };
    if (!s->ask(std::move(asked))) {
        rooms_.forget(code);
        return "relay busy, try later";
    }
    return "";
}

// Runs ~Link and destroys the remote end with it, so the room must be done with that end. An
// unknown code is ignored.
void RelayNatsBridge::release(const std::string& code) { links_.erase(code); }

// Sorts one message by its subject, on the loop thread. The prefix is 15 characters long, so the
// code starts at index 15; what follows the code and its dot is "host", "to_host", or a guest
// subject ending in the join id.
void RelayNatsBridge::take(const std::string& subject, const std::shared_ptr<natsMsg>& msg) {
    // inkclash.relay.<CODE>.<what>
    const std::size_t at = std::string(kPrefix).size();
    if (subject.size() < at + RELAY_CODE_LENGTH + 2) return;
    const std::string code = subject.substr(at, RELAY_CODE_LENGTH);
    const std::string what = subject.substr(at + RELAY_CODE_LENGTH + 1);
    auto it = links_.find(code);
    if (it == links_.end()) {
        // Left here a moment ago, while NATS still sends the room's requests
        // this way: the asker hears at once that the room is gone.
        if (what == "host" || what.rfind("guest.", 0) == 0) {
            respond(shared_->nc, msg.get(), {{"ok", false}, {"error", "no such room"}});
        }
        return;
    }
    Link& link = *it->second;
    if (link.host_here) {
        if (what == "host") return answer_host_request(link, msg.get());
        if (what == "to_host" && link.remote && link.remote->accepted) return take_frame(link, msg.get());
        return;
    }
    // accepted is not asked for here: the host's process may send frames before the answer to the
    // join has come back through the helper.
    if (what == "to_guest." + link.join) return take_frame(link, msg.get());
    if (what == "guest." + link.join) respond(shared_->nc, msg.get(), {{"ok", true}});
}

void RelayNatsBridge::answer_host_request(Link& link, natsMsg* msg) {
    const int n = natsMsg_GetDataLength(msg);
    if (n <= 0 || n > kMaxRequestBytes) return;
    const json req = json::parse(std::string(natsMsg_GetData(msg), static_cast<std::size_t>(n)), nullptr, false);
    if (!req.is_object()) return;
    const std::string op = req.value("op", std::string());
    if (op == "probe") return respond(shared_->nc, msg, {{"taken", true}});
    if (op == "alive") {
        // A question from the other side is a sign of life too, so this side need not ask for the
        // next 5 seconds.
        link.heard_at = relay_clock_seconds();
        return respond(shared_->nc, msg, {{"ok", true}});
    }
    if (op != "join") return;
    const std::string join = req.value("join", std::string());
    if (!valid_join_id(join)) return respond(shared_->nc, msg, {{"ok", false}, {"error", "bad request"}});
    const std::string code = natsMsg_GetSubject(msg) + std::string(kPrefix).size();
    const std::string room_code = code.substr(0, RELAY_CODE_LENGTH);
    if (link.remote) return respond(shared_->nc, msg, {{"ok", false}, {"error", "room is full"}});
    auto end = std::make_unique<RelayNatsEnd>(shared_->nc, to_guest_subject(room_code, join));
    end->accepted = true;
    RelayNatsEnd* guest = end.get();
    // Stored in the link before rooms_.join is called, since the room is handed this end and it
    // must have an owner by then.
    link.remote = std::move(end);
    link.join = join;
    link.ask_subject = guest_subject(room_code, join);
    link.heard_at = relay_clock_seconds();
    // The guest is told it joined (through NATS, ahead of any frame) before
    // its process hears the answer.
    const std::string err = rooms_.join(room_code, *guest, "", link.heard_at);
    if (!err.empty()) {
        // Looked up anew, because the link may have been erased during the failed join. Clearing
        // remote lets a room that is still open take another guest.
        auto again = links_.find(room_code);
        if (again != links_.end()) {
            again->second->remote.reset();
            again->second->join.clear();
        }
        return respond(shared_->nc, msg, {{"ok", false}, {"error", err}});
    }
    respond(shared_->nc, msg, {{"ok", true}});
}

void RelayNatsBridge::take_frame(Link& link, natsMsg* msg) {
    const std::string subject = natsMsg_GetSubject(msg);
    const std::string code = subject.substr(std::string(kPrefix).size(), RELAY_CODE_LENGTH);
    const RelaySide from = link.host_here ? RelaySide::guest : RelaySide::host;
    link.heard_at = relay_clock_seconds();
    const char* closed = nullptr;
    if (natsMsgHeader_Get(msg, RELAY_CLOSED_HEADER, &closed) == NATS_OK && closed) {
        // The other process already closed its side; nothing goes back.
        return rooms_.leave(code, from, std::string(closed).substr(0, 64));
    }
    const int n = natsMsg_GetDataLength(msg);
    const char* data = natsMsg_GetData(msg);
    // The length is tested first, as frame_body_length reads the prefix. With a 4-byte prefix, a
    // 104-byte message passes if the prefix says 100; one that says 99, an empty body or a body
    // above frame_bytes_ closes the room.
    const bool whole = n >= static_cast<int>(RELAY_PREFIX_BYTES) &&
                       frame_body_length(data) == static_cast<std::uint32_t>(n) - RELAY_PREFIX_BYTES &&
                       n > static_cast<int>(RELAY_PREFIX_BYTES) &&
                       static_cast<std::size_t>(n) - RELAY_PREFIX_BYTES <= frame_bytes_;
    if (!whole) return rooms_.close(code, "bad frame from another relay");
    rooms_.forward(code, from, std::string_view(data, static_cast<std::size_t>(n)), 1, link.heard_at);
}

// Asks after shared rooms that have gone quiet. It just queues the questions; each outcome comes
// back as a separate task, so no room is closed while this loop walks links_.
void RelayNatsBridge::tick(double now) {
    for (auto& [code, link] : links_) {
        if (!link->remote || !link->remote->accepted || link->asking) continue;
        if (now - link->heard_at < kAskAfterSeconds) continue;
        link->asking = true;
        Shared* s = shared_.get();
        const std::string room = code, join = link->join, subject = link->ask_subject;
        const bool asked = s->ask([this, s, room, join, subject] {
            const Answer a = request(s->nc, subject, {{"op", "alive"}}, kAliveTimeoutMs);
            // A timeout does not count as gone: heard_at then stays old and a later tick asks
            // again. An answer without a true "ok" means the other process runs but has dropped
            // the room.
            const bool gone = a.status == NATS_NO_RESPONDERS || (a.status == NATS_OK && !a.body.value("ok", false));
            s->post([this, room, join, gone, status = a.status] {
                auto it = links_.find(room);
                if (it == links_.end() || it->second->join != join) return;
                it->second->asking = false;
                if (gone) return rooms_.close(room, "other relay gone");
                if (status == NATS_OK) it->second->heard_at = relay_clock_seconds();
            });
        });
        if (!asked) link->asking = false;
    }
}

void RelayNatsBridge::lost_connection() {
    log_("nats: connection lost, reconnecting");
    // Frames may have been lost on the way: a shared room cannot go on.
    std::vector<std::string> shared_rooms;
    // Codes are gathered first, since closing a room can erase its link and upset a walk over
    // links_. Rooms without an accepted other side stay open; a join still waiting is settled by
    // its own request.
    for (const auto& [code, link] : links_) {
        if (link->remote && link->remote->accepted) shared_rooms.push_back(code);
    }
    for (const std::string& code : shared_rooms) rooms_.close(code, "nats connection lost");
}
