#include "net/game_server.h"

#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "net/guest_gate.h"
#include "net/local_ip.h"
#include "net/message_fields.h"
#include "net/relay_handshake.h"
#include "net/relay_link.h"
#include "platform/atomic_shared_ptr.h"
#include "platform/socket_layer.h"
#include "platform/background.h"

using nlohmann::json;

namespace {
constexpr double ACCEPT_WAIT = 0.5;  // the accept thread rechecks `running` this often
constexpr double RELAY_STEP_S = 0.5;  // the relay thread rechecks `running` this often
constexpr double RELAY_ASK_TIMEOUT_S = 5.0;
// After the relay could not be reached or refused, the next try waits this long.
constexpr double RELAY_RETRY_S = 10.0;
}

// Everything the accept, receive and send threads touch; they hold it, so
// the GameServer may be destroyed while they wind down.
struct GameServer::Core {
    explicit Core(const PeerOptions& o)
        : options(o), link(std::make_shared<PeerLink>("Starting...", "Client disconnected", o.shrink_picture)) {}

    PeerOptions options;
    std::shared_ptr<PeerLink> link;
    AtomicSharedPtr<TcpSocket> listener;

    // Guards every routed field below.
    mutable std::mutex lock;
    json client_input = json::object();
    json client_sprites = json::object();
    std::string client_name;
    bool client_ready = false;
    bool pause_request = false;
    bool music_box_request = false;
    bool resume_request = false;
    bool disconnect_request = false;
    std::optional<json> client_trade_offer;
    std::deque<json> messages;

    // The relay room (guarded by `lock`): its code while open, the last
    // problem, guests the relay brought that the accept thread has not yet
    // judged, and the one that became the guest.
    std::string relay_code;
    std::string relay_problem;
    std::vector<std::shared_ptr<TcpSocket>> relay_arrivals;
    std::weak_ptr<TcpSocket> relay_socket;
    bool via_relay = false;
    bool relay_asked = false;  // the first room was opened or refused

    // Polled mode (frame loop only): the relay meeting under way, and when
    // the next room may be asked for after the relay failed.
    std::unique_ptr<RelayHandshake> handshake;
    std::chrono::steady_clock::time_point next_room_at{};

    // Stores one message; false when the party queue is full.
    bool route(const std::string& type, json& msg);
    // Guests the relay brought since the last call.
    std::vector<std::shared_ptr<TcpSocket>> take_relay_arrivals() {
        std::lock_guard<std::mutex> g(lock);
        return std::exchange(relay_arrivals, {});
    }
};

bool GameServer::Core::route(const std::string& type, json& msg) {
    std::lock_guard<std::mutex> g(lock);
    if (type == "input") {
        client_input = msg;
        // A throw is in one input only: kept until the match step takes it,
        // so a second input in the same frame does not drop it.
        if (field_flag(msg, "mb", false)) music_box_request = true;
    } else if (type == "sprites") {
        client_sprites = field_map(msg, "sprites");
        client_name = field_name(msg, "name", "Player 2");
    } else if (type == "ready") {
        client_ready = true;
    } else if (type == "pause_request") {
        pause_request = true;
    } else if (type == "resume_request") {
        resume_request = true;
    } else if (type == "disconnect") {
        disconnect_request = true;
    } else if (type == "trade_offer") {
        auto it = msg.find("sprites");
        if (it != msg.end() && it->is_object()) client_trade_offer = *it;
        else client_trade_offer.reset();
    } else if (type == "trade_cancel") {
        client_trade_offer.reset();
    }
    if (is_party_message(type)) {
        // A guest that floods the lobby is cut off like one that breaks a frame.
        if (messages.size() >= MAX_PARTY_QUEUE) return false;
        messages.push_back(msg);
    }
    return true;
}

namespace {

// Takes the guest: the first connection to open with a guest's message. Until
// then every connection is judged side by side, so a silent or hostile one
// never keeps the real guest waiting.
void accept_loop(const std::shared_ptr<GameServer::Core>& core, const std::shared_ptr<TcpSocket>& listener) {
    PeerLink& link = *core->link;
    GuestGate gate(core->options.first_message_timeout);
    while (link.running) {
        // A guest the relay brought is judged like one that came to the port.
        for (auto& s : core->take_relay_arrivals()) gate.add(std::move(s));
        bool incoming = false;
        std::optional<GuestGate::Guest> guest = gate.step(*listener, ACCEPT_WAIT, incoming);
        if (!guest && incoming) {
            // Take everyone waiting, so a burst of strangers never fills the backlog.
            for (;;) {
                std::shared_ptr<TcpSocket> s;
                auto st = listener->accept_within(0, s);
                if (st == TcpSocket::AcceptStatus::error) return;  // the listener was closed by stop()
                if (st != TcpSocket::AcceptStatus::accepted) break;
                gate.add(std::move(s));
            }
            continue;
        }
        if (!guest) continue;
        gate.close_all();

        std::shared_ptr<TcpSocket> sock = guest->socket;
        sock->set_read_timeout(receive_read_timeout(core->options.read_timeout));
        sock->set_write_timeout(core->options.write_timeout);
        link.socket.store(sock);
        // A stop() that came in between has not seen this socket: end it here.
        if (!link.running) {
            link.close();
            return;
        }
        // A host serves one guest in its life: stop listening, so that anyone
        // else who tries is refused at once instead of waiting unanswered.
        listener->shutdown();
        core->listener.store(nullptr);
        {
            std::lock_guard<std::mutex> g(core->lock);
            core->via_relay = core->relay_socket.lock() == sock;
        }
        // The opening message counts like any other: a "party_join" waits in
        // the queue, a "sprites" dresses the guest.
        core->route(guest->type, guest->first_message);
        // The status first: whoever sees the host connected reads its new status.
        link.set_status("Connected: " + sock->peer_address());
        link.connected = true;
        PeerLink::start_threads(core->link, sock,
                                [core](const std::string& type, json& msg) { return core->route(type, msg); });
        return;
    }
}

// Keeps a room open on the relay while the host waits: opens one, waits for
// the relay's word that a guest came, and hands that connection to the
// accept thread, which judges it like any other. When the connection does
// not become the guest (it stayed silent, said the wrong thing) or the relay
// ends the room, a new room is opened; the code on the screen follows.
void relay_loop(const std::shared_ptr<GameServer::Core>& core) {
    PeerLink& link = *core->link;
    const std::string host = core->options.relay_host;
    const int port = core->options.relay_port;
    auto set_room = [&](const std::string& code, const std::string& problem) {
        std::lock_guard<std::mutex> g(core->lock);
        core->relay_code = code;
        core->relay_problem = problem;
        core->relay_asked = true;
    };
    auto pause = [&](double seconds) {
        for (double waited = 0; waited < seconds && link.running && !link.connected; waited += RELAY_STEP_S) {
            std::this_thread::sleep_for(std::chrono::duration<double>(RELAY_STEP_S));
        }
    };
    while (link.running && !link.connected) {
        RelayRoomLink room = relay_open_room(host, port, RELAY_ASK_TIMEOUT_S);
        if (!room.ok()) {
            set_room("", room.error);
            pause(RELAY_RETRY_S);
            continue;
        }
        set_room(room.code, "");
        std::string error;
        RelayWait wait = RelayWait::still_waiting;
        while (link.running && !link.connected && wait == RelayWait::still_waiting) {
            wait = relay_wait_for_guest(*room.socket, RELAY_STEP_S, error);
        }
        if (wait != RelayWait::guest_joined) {
            room.socket->shutdown();
            set_room("", wait == RelayWait::closed ? error : "");
            if (wait == RelayWait::closed) pause(RELAY_RETRY_S);
            continue;
        }
        // The guest's own frames follow; from here the accept thread decides.
        std::weak_ptr<TcpSocket> handed = room.socket;
        {
            std::lock_guard<std::mutex> g(core->lock);
            core->relay_socket = room.socket;
            core->relay_arrivals.push_back(std::move(room.socket));
            core->relay_code.clear();
        }
        // Wait until that connection became the guest or was let go.
        while (link.running && !link.connected && !handed.expired()) {
            std::this_thread::sleep_for(std::chrono::duration<double>(RELAY_STEP_S));
        }
    }
    set_room("", "");
}

}  // namespace

bool GameServer::receive(json message) {
    Core& core = *core_;
    return PeerLink::deliver(*core.link, message,
                             [&core](const std::string& type, json& msg) { return core.route(type, msg); });
}

GameServer::GameServer(int port) : GameServer(PeerOptions::on_port(port)) {}

GameServer::GameServer(const PeerOptions& options)
    : core_(std::make_shared<Core>(options)), ip_(get_local_ip()), port_(options.port) {}

GameServer::~GameServer() { stop(); }

bool GameServer::start() {
    if (started_) return false;
    started_ = true;
    if (core_->options.polled) {
        const std::string& url = core_->options.relay_url;
        if (url.empty() || url == "off") {
            core_->link->set_status("Failed: hosting here needs a relay, and none is set");
            return false;
        }
        core_->link->running = true;
        core_->link->set_status("Waiting for player via the relay");
        return true;
    }
    std::string error;
    // Room for several connections at once: while strangers are judged, the
    // real guest's connection must not be turned away at the door.
    auto listener = tcp_listen(core_->options.port, static_cast<int>(MAX_GUEST_CANDIDATES), error);
    if (!listener) {
        core_->link->set_status("Failed: " + error);
        return false;
    }
    port_ = listener->local_port();
    core_->listener.store(listener);
    core_->link->running = true;
    core_->link->set_status("Waiting for player on " + ip_ + ":" + std::to_string(port_));
    if (core_->options.try_upnp) upnp_.setup(ip_, port_);
    auto core = core_;
    start_background_task("accept_loop", [core, listener] { accept_loop(core, listener); });
    if (!core_->options.relay_host.empty() && core_->options.relay_port > 0) {
        start_background_task("relay_loop", [core] { relay_loop(core); });
    }
    return true;
}

void GameServer::poll() {
    Core& c = *core_;
    if (!c.options.polled) return;
    PeerLink& link = *c.link;
    if (link.connected) {
        link.poll();
        return;
    }
    if (!link.running) return;
    const auto now = std::chrono::steady_clock::now();
    if (!c.handshake) {
        if (now < c.next_room_at) return;
        c.handshake = RelayHandshake::host(c.options.relay_url, RELAY_ASK_TIMEOUT_S, c.options.first_message_timeout);
    }
    RelayHandshake& hs = *c.handshake;
    const RelayHandshake::Step step = hs.poll(now);
    if (step == RelayHandshake::Step::failed) {
        {
            std::lock_guard<std::mutex> g(c.lock);
            c.relay_code.clear();
            // A guest that did not become one costs nothing but a new room.
            if (hs.relay_failed()) c.relay_problem = hs.error();
            c.relay_asked = true;
        }
        std::printf("[Inkclash] Relay room: %s\n", hs.error().c_str());
        std::fflush(stdout);
        if (hs.relay_failed()) {
            c.next_room_at = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(RELAY_RETRY_S));
        }
        c.handshake.reset();
        return;
    }
    if (step == RelayHandshake::Step::room_open || step == RelayHandshake::Step::guest_arrived) {
        std::lock_guard<std::mutex> g(c.lock);
        c.relay_code = step == RelayHandshake::Step::room_open ? hs.code() : "";
        c.relay_problem.clear();
        c.relay_asked = true;
        return;
    }
    if (step != RelayHandshake::Step::done) return;
    {
        std::lock_guard<std::mutex> g(c.lock);
        c.relay_code.clear();
        c.via_relay = true;
    }
    // The opening message counts like any other, as on the threaded path.
    c.route(hs.opening_type(), hs.opening_message());
    link.set_status("Connected via relay");
    link.connected = true;
    // The link keeps the route: a weak hold, or the two would keep each other.
    std::weak_ptr<Core> weak = core_;
    PeerLink::start_polled(c.link, hs.socket(), hs.take_rest(), [weak](const std::string& type, json& msg) {
        auto core = weak.lock();
        return core && core->route(type, msg);
    });
    c.handshake.reset();
    // Whatever came right behind the opening message.
    link.poll();
}

bool GameServer::relay_only() const { return core_->options.polled; }

void GameServer::stop() {
    core_->handshake.reset();
    core_->link->running = false;
    core_->link->connected = false;
    // Off this thread: the frame loop never waits for the router.
    upnp_.cleanup();
    core_->link->close_after_sending();
    if (auto l = core_->listener.exchange(nullptr)) l->shutdown();
    for (auto& s : core_->take_relay_arrivals()) s->shutdown();
}

std::optional<json> GameServer::get_message() {
    std::lock_guard<std::mutex> g(core_->lock);
    if (core_->messages.empty()) return std::nullopt;
    json m = std::move(core_->messages.front());
    core_->messages.pop_front();
    return m;
}

void GameServer::send_state(const json& state) {
    if (!core_->link->connected) return;
    if (!core_->link->send(state)) core_->link->connected = false;
}

void GameServer::send_ordered_state(const nlohmann::ordered_json& state) {
    if (!core_->link->connected) return;
    std::string frame;
    try {
        frame = encode_ordered_frame(state);
    } catch (const std::exception&) {
    }
    if (!frame_fits(frame)) {
        std::printf("[Inkclash] A \"state\" message was too large to send and was left out\n");
        std::fflush(stdout);
        return;
    }
    if (!core_->link->send_frame(std::move(frame))) core_->link->connected = false;
}

void GameServer::send_to_client(const json& message) {
    if (!core_->link->connected) return;
    core_->link->send(message);
}

json GameServer::get_client_input() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->client_input;
}

namespace {
bool take(std::mutex& lock, bool& flag) {
    std::lock_guard<std::mutex> g(lock);
    bool v = flag;
    flag = false;
    return v;
}
}  // namespace

bool GameServer::get_music_box_request() { return take(core_->lock, core_->music_box_request); }
bool GameServer::get_pause_request() { return take(core_->lock, core_->pause_request); }
bool GameServer::get_resume_request() { return take(core_->lock, core_->resume_request); }
bool GameServer::get_disconnect_request() { return take(core_->lock, core_->disconnect_request); }

std::optional<json> GameServer::get_client_trade_offer() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->client_trade_offer;
}

void GameServer::clear_client_trade_offer() {
    std::lock_guard<std::mutex> g(core_->lock);
    core_->client_trade_offer.reset();
}

json GameServer::client_sprites() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->client_sprites;
}

std::string GameServer::client_name() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->client_name;
}

bool GameServer::client_ready() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->client_ready;
}

std::string GameServer::relay_code() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->relay_code;
}

std::string GameServer::relay_problem() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->relay_problem;
}

bool GameServer::via_relay() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->via_relay;
}

bool GameServer::relay_opening() const {
    const PeerOptions& o = core_->options;
    const bool has_relay = o.polled ? !o.relay_url.empty() && o.relay_url != "off"
                                    : !o.relay_host.empty() && o.relay_port > 0;
    if (!has_relay || !running()) return false;
    std::lock_guard<std::mutex> g(core_->lock);
    return !core_->relay_asked;
}

bool GameServer::running() const { return core_->link->running; }
bool GameServer::connected() const { return core_->link->connected; }
std::string GameServer::status() const { return core_->link->status(); }

std::string GameServer::display_ip() const {
    auto pub = upnp_.public_ip();
    return pub && !pub->empty() ? *pub : ip_;
}
