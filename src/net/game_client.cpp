/*
 * Runs the guest's side of a two-player session. A connection is made directly or through a relay,
 * then handed to a PeerLink, which passes incoming messages to Core::route; that sorts them into
 * fields and a party queue under one lock, and the getters read or take them from there. Without
 * polling, connecting blocks and threads carry the traffic; with it, the caller must keep calling
 * poll(), which first advances the relay handshake and then the link. Stopping drops an unfinished
 * handshake and closes the link.
 */
#include "net/game_client.h"

#include <deque>
#include <mutex>

#include "net/message_fields.h"
#include "net/relay_handshake.h"
#include "net/relay_link.h"
#include "platform/socket_layer.h"

using nlohmann::json;

// Everything the receive and send threads touch; they hold it, so the
// GameClient may be destroyed while they wind down.
struct GameClient::Core {
    explicit Core(const PeerOptions& o)
        : options(o), link(std::make_shared<PeerLink>("Not connected", "Disconnected", o.shrink_picture)) {}

    PeerOptions options;
    std::shared_ptr<PeerLink> link;

    // Guards every routed field below.
    mutable std::mutex lock;
    // Holds the newest state not yet taken; a later one overwrites it, so a slow reader skips
    // states instead of falling behind.
    std::optional<json> game_state;
    bool host_ready = false;
    bool pvp_mode = false;
    json host_sprites = json::object();
    std::string host_name;
    bool pause_state = false;
    bool disconnect_requested = false;
    std::optional<json> host_trade_offer;
    bool trade_executed = false;
    std::deque<json> messages;

    // Stores one message; false when the party queue is full.
    bool route(const std::string& type, json& msg);
};

// Sorts one message by type, under the lock for the whole step so that getters never see half of
// it, such as host_ready without its pvp_mode. A false result tells the link to stop taking
// messages from this host.
bool GameClient::Core::route(const std::string& type, json& msg) {
    std::lock_guard<std::mutex> g(lock);
    if (type == "state") {
        // Copied, not moved, because msg may still be needed for the party queue below.
        game_state = msg;
    } else if (type == "start") {
        host_ready = true;
        pvp_mode = field_flag(msg, "pvp", false);
    } else if (type == "sprites") {
        host_sprites = field_map(msg, "sprites");
        host_name = field_name(msg, "name", "Host");
    } else if (type == "pause") {
        pause_state = field_flag(msg, "val", false);
    } else if (type == "disconnect") {
        disconnect_requested = true;
    } else if (type == "trade_offer") {
        auto it = msg.find("sprites");
        // An offer whose sprites are missing or not a map also withdraws the one before it, so no
        // stale offer stays open.
        if (it != msg.end() && it->is_object()) host_trade_offer = *it;
        else host_trade_offer.reset();
    } else if (type == "trade_cancel") {
        host_trade_offer.reset();
    } else if (type == "trade_execute") {
        trade_executed = true;
    }
    // Stands apart from the chain above, so a type that set a field there is queued as well if it
    // counts as a party message.
    if (is_party_message(type)) {
        // A host that floods the lobby is cut off like one that breaks a frame.
        if (messages.size() >= MAX_PARTY_QUEUE) return false;
        messages.push_back(msg);
    }
    return true;
}

// Feeds in a message without a socket, through the same delivery and routing as one that came over
// the link.
bool GameClient::receive(json message) {
    Core& core = *core_;
    return PeerLink::deliver(*core.link, message,
                             [&core](const std::string& type, json& msg) { return core.route(type, msg); });
}

GameClient::GameClient(int port) : GameClient(PeerOptions::on_port(port)) {}

GameClient::GameClient(const PeerOptions& options) : core_(std::make_shared<Core>(options)) {}

GameClient::~GameClient() { stop(); }

bool GameClient::connect(const std::string& ip) {
    // One direct attempt per object: a second call returns false and leaves the status as it was.
    // The relay has its own flag, so it can still be tried after a direct attempt has failed.
    if (attempted_ || core_->link->connected) return false;
    attempted_ = true;
    if (core_->options.polled) {
        core_->link->set_status("Failed: here a host is joined through the relay only");
        return false;
    }
    std::string error;
    auto sock = tcp_connect(ip, core_->options.port, NET_CONNECT_TIMEOUT, error);
    if (!sock) {
        core_->link->set_status("Failed: " + error);
        return false;
    }
    start_on(sock, "Connected to " + ip);
    return true;
}

// In polled mode true means only that the join has begun, and it may even have failed in the first
// poll(); joining(), connected() and status() tell how it goes. Otherwise the call waits for the
// relay, and true means connected.
bool GameClient::connect_via_relay(const std::string& room) {
    if (relay_attempted_ || core_->link->connected) return false;
    relay_attempted_ = true;
    if (core_->options.polled) {
        const std::string& url = core_->options.relay_url;
        if (url.empty() || url == "off") {
            core_->link->set_status("Failed: no relay is set");
            return false;
        }
        handshake_ = RelayHandshake::guest(url, room, NET_CONNECT_TIMEOUT);
        core_->link->set_status("Connecting via relay...");
        // Takes the first handshake step now instead of at the caller's next poll.
        poll();
        return true;
    }
    if (core_->options.relay_host.empty() || core_->options.relay_port <= 0) {
        core_->link->set_status("Failed: no relay is set");
        return false;
    }
    RelayRoomLink link =
        relay_join_room(core_->options.relay_host, core_->options.relay_port, room, NET_CONNECT_TIMEOUT);
    if (!link.ok()) {
        core_->link->set_status("Failed: " + link.error);
        return false;
    }
    via_relay_ = true;
    start_on(link.socket, "Connected via relay, room " + link.code);
    return true;
}

bool GameClient::via_relay() const { return via_relay_; }

bool GameClient::joining() const { return handshake_ != nullptr; }

bool GameClient::polled() const { return core_->options.polled; }

void GameClient::poll() {
    if (!core_->options.polled) return;
    // Once no handshake is pending, whether finished, failed or never begun, polling serves the
    // link alone.
    if (!handshake_) {
        core_->link->poll();
        return;
    }
    const RelayHandshake::Step step = handshake_->poll();
    if (step == RelayHandshake::Step::failed) {
        core_->link->set_status("Failed: " + handshake_->error());
        handshake_.reset();
        return;
    }
    // Still under way: the handshake is kept and the next poll() goes on from here.
    if (step != RelayHandshake::Step::done) return;
    via_relay_ = true;
    // The status first: whoever sees the guest connected reads its new status.
    core_->link->set_status("Connected via relay, room " + handshake_->code());
    core_->link->connected = true;
    core_->link->running = true;
    // The link keeps the route: a weak hold, or the two would keep each other.
    std::weak_ptr<Core> weak = core_;
    // The handshake's socket and any bytes it read past its own end go to the link, so a frame
    // that came right behind the handshake is not lost. This has to happen before the handshake is
    // reset.
    PeerLink::start_polled(core_->link, handshake_->socket(), handshake_->take_rest(),
                           [weak](const std::string& type, json& msg) {
                               // If the Core is already gone the message is refused instead of
                               // touching freed memory.
                               auto core = weak.lock();
                               return core && core->route(type, msg);
                           });
    // From here joining() is false and later polls go straight to the link.
    handshake_.reset();
    core_->link->poll();
}

// Last step of both threaded ways to connect. The timeouts, the stored socket and the flags are
// set before the threads start, so these find the link ready.
void GameClient::start_on(const std::shared_ptr<TcpSocket>& sock, const std::string& status) {
    sock->set_read_timeout(receive_read_timeout(core_->options.read_timeout));
    sock->set_write_timeout(core_->options.write_timeout);
    core_->link->socket.store(sock);
    core_->link->connected = true;
    core_->link->running = true;
    core_->link->set_status(status);
    // The route holds the Core itself, not this object, so a message arriving after the GameClient
    // is destroyed still has somewhere to go.
    auto core = core_;
    PeerLink::start_threads(core->link, sock, [core](const std::string& type, json& msg) { return core->route(type, msg); });
}

void GameClient::stop() {
    // Without this a later poll() could finish the join and mark a stopped client as connected
    // again.
    handshake_.reset();
    core_->link->running = false;
    core_->link->connected = false;
    core_->link->close_after_sending();
}

// Takes the oldest party message, which also makes room in the queue; left undrained it fills up,
// and route() then refuses the next one.
std::optional<json> GameClient::get_message() {
    std::lock_guard<std::mutex> g(core_->lock);
    if (core_->messages.empty()) return std::nullopt;
    json m = std::move(core_->messages.front());
    core_->messages.pop_front();
    return m;
}

void GameClient::send_input(const json& message) {
    if (core_->link->connected) core_->link->send(message);
}

void GameClient::send_data(const json& message) {
    if (core_->link->connected) core_->link->send(message);
}

std::optional<json> GameClient::get_state() {
    std::lock_guard<std::mutex> g(core_->lock);
    std::optional<json> s = std::move(core_->game_state);
    // Moving out of an optional leaves it engaged with an emptied value, so without the reset the
    // next call would return that as a state.
    core_->game_state.reset();
    return s;
}

std::optional<json> GameClient::get_host_trade_offer() const {
    std::lock_guard<std::mutex> g(core_->lock);
    // A copy: the offer stays readable until it is cleared, cancelled or replaced.
    return core_->host_trade_offer;
}

void GameClient::clear_host_trade_offer() {
    std::lock_guard<std::mutex> g(core_->lock);
    core_->host_trade_offer.reset();
}

bool GameClient::check_trade_executed() {
    std::lock_guard<std::mutex> g(core_->lock);
    // Read and lowered under one lock, so each notice is reported once and one arriving meanwhile
    // is kept for the next call.
    bool v = core_->trade_executed;
    core_->trade_executed = false;
    return v;
}

bool GameClient::host_ready() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->host_ready;
}

// Routing only ever raises this flag, so lowering it before another start is left to the caller.
void GameClient::set_host_ready(bool v) {
    std::lock_guard<std::mutex> g(core_->lock);
    core_->host_ready = v;
}

bool GameClient::pvp_mode() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->pvp_mode;
}

void GameClient::set_pvp_mode(bool v) {
    std::lock_guard<std::mutex> g(core_->lock);
    core_->pvp_mode = v;
}

json GameClient::host_sprites() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->host_sprites;
}

std::string GameClient::host_name() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->host_name;
}

bool GameClient::pause_state() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->pause_state;
}

bool GameClient::disconnect_requested() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->disconnect_requested;
}

bool GameClient::running() const { return core_->link->running; }
bool GameClient::connected() const { return core_->link->connected; }
std::string GameClient::status() const { return core_->link->status(); }

std::string GameClient::host_address() const {
    if (!core_->link->connected) return "???";
    // The local pointer keeps the socket alive while its address is read, even if the link lets go
    // of it meanwhile.
    auto s = core_->link->socket.load();
    std::string a = s ? s->peer_ip() : "";
    return a.empty() ? "???" : a;
}
