// Rooms shared by several relay processes through one NATS server. The
// process a host connects to holds the room: it answers requests on
// inkclash.relay.<CODE>.host (is the code taken, may a guest join, is the
// room still there) and takes the guest's frames on
// inkclash.relay.<CODE>.to_host. A guest on another process joins with a
// request there and takes the host's frames on
// inkclash.relay.<CODE>.to_guest.<JOIN> (JOIN names that one join, so a
// refused guest never sees another's frames), and answers "still there?" on
// inkclash.relay.<CODE>.guest.<JOIN>. Each message carries one whole frame;
// an empty one with the Inkclash-Relay-Closed header ends the room.
//
// The rooms live on the relay's loop thread: what NATS brings is handed to it
// with `post`, and every call here is made from it. Requests wait on helper
// threads of their own, never on the loop.
#pragma once

#include <nats/nats.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "relay_end.h"
#include "relay_rooms.h"

class RelayNatsBridge {
public:
    using Done = std::function<void(const std::string& error)>;
    using Post = std::function<void(std::function<void()>)>;
    using Log = std::function<void(const std::string& line)>;

    // Frames larger than `frame_bytes` bodies are never published.
    RelayNatsBridge(RelayRooms& rooms, Post post, Log log, std::size_t frame_bytes);
    // Leaves every subject, closes the connection and waits for NATS's threads
    // to let go of this bridge.
    ~RelayNatsBridge();
    RelayNatsBridge(const RelayNatsBridge&) = delete;
    RelayNatsBridge& operator=(const RelayNatsBridge&) = delete;

    // Connects to the NATS server (reconnecting by itself later); false with
    // `error` when it cannot be reached now.
    bool connect(const std::string& url, std::string& error);

    // Takes `code` for a room of this process once NATS says no process holds
    // it; `done` follows on the loop thread ("" when taken).
    void claim(const std::string& code, Done done);
    // Joins `guest` to the room `code` that another process holds: the room
    // is set up here at once, and `done` follows ("" when the host's process
    // took the guest; otherwise the room is forgotten). Returns a refusal
    // instead when it cannot even ask.
    std::string join(const std::string& code, RelayEnd& guest, Done done);
    // A room held or joined through NATS has closed: its subjects are left.
    void release(const std::string& code);
    // About once a second: asks after the other process of every shared room
    // that has heard nothing from it lately; a room whose other process is
    // gone closes.
    void tick(double now);

    struct Shared;

private:
    struct Link;

    void take(const std::string& subject, const std::shared_ptr<natsMsg>& msg);
    void answer_host_request(Link& link, natsMsg* msg);
    void take_frame(Link& link, natsMsg* msg);
    bool subscribe(const std::string& subject, natsSubscription** out);
    void lost_connection();

    RelayRooms& rooms_;
    Post post_;
    Log log_;
    const std::size_t frame_bytes_;
    std::shared_ptr<Shared> shared_;
    std::map<std::string, std::unique_ptr<Link>> links_;  // by room code
    double now_ = 0;
};
