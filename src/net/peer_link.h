// The parts of a two-player connection that host and guest share: their
// options, the receive thread, and the send thread that writes frames so the
// frame loop never waits for the network.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "net/frame_buffer.h"
#include "net/framing.h"
#include "net/sprite_bundle_fit.h"
#include "platform/atomic_shared_ptr.h"

class MessageSocket;
class TcpSocket;

// Seconds a frame may wait to be taken by the other side; a peer that stops
// reading for this long is cut off.
constexpr double NET_WRITE_TIMEOUT = 5.0;
// Seconds a new connection to a host has to send a guest's opening message.
constexpr double GUEST_FIRST_MESSAGE_TIMEOUT = 10.0;
// Party messages a peer keeps for the frame loop; one more ends the connection.
constexpr std::size_t MAX_PARTY_QUEUE = 64;
// Messages waiting to be written; one more ends the connection (the other side
// has long stopped reading by then: the write time-out normally comes first).
constexpr std::size_t MAX_OUTGOING_MESSAGES = 512;
// A connected peer sends {"type": "ping"} when it has sent nothing else for
// this long, so the other side can tell a quiet peer from a gone one.
constexpr double PING_EVERY_S = 2.0;
// A peer that has sent a ping and then nothing at all for this long is taken
// for lost. (A copy that never pings is judged by its socket alone.)
constexpr double PEER_SILENCE_LIMIT_S = 10.0;
// How often the receive thread looks at the time while nothing arrives.
constexpr double RECEIVE_WAKE_S = 1.0;

// How a peer connects. Tests use a free port and short time-outs.
struct PeerOptions {
    int port = NET_PORT;                    // 0 lets a host take any free port
    double read_timeout = NET_READ_TIMEOUT;
    double write_timeout = NET_WRITE_TIMEOUT;
    double first_message_timeout = GUEST_FIRST_MESSAGE_TIMEOUT;  // host only
    bool try_upnp = true;                   // host only: ask the router to open the port
    // No background threads (the page): the peer meets the other player
    // only through the relay at `relay_url`, over a MessageSocket, and the
    // frame loop drives it with poll().
    bool polled = false;
    std::string relay_url;
    // The relay both players reach by connecting out, for when the direct
    // way fails: a host opens a room there as well, a guest may join one.
    // An empty host means no relay.
    std::string relay_host;
    int relay_port = 0;
    // Scales sprite-bundle pictures down when a message would be too large for
    // the other side. Without it such a message is not sent.
    PictureShrinker shrink_picture;

    // The defaults on another port.
    static PeerOptions on_port(int port) {
        PeerOptions o;
        o.port = port;
        return o;
    }
};

// The read time-out of a connected peer's socket: short enough for the
// receive thread to notice a silent peer soon after PEER_SILENCE_LIMIT_S.
inline double receive_read_timeout(double configured) {
    return configured > 0 && configured < RECEIVE_WAKE_S ? configured : RECEIVE_WAKE_S;
}

// Whether messages of this type go to the peer's party queue.
bool is_party_message(const std::string& type);

// What the receive thread does with one message: false ends the connection.
using MessageRoute = std::function<bool(const std::string& type, nlohmann::json& msg)>;

// One connection with the flags the frame loop reads without a lock, and the
// queue of messages waiting for the send thread.
class PeerLink {
public:
    std::atomic<bool> running{false};
    std::atomic<bool> connected{false};
    AtomicSharedPtr<TcpSocket> socket;
    // The other side has sent a "ping": from then on its silence counts.
    std::atomic<bool> peer_pings{false};

    // `lost_status` is the status once the connection is lost.
    PeerLink(std::string status, std::string lost_status, PictureShrinker shrink_picture);

    // Hands one message to the send thread and returns at once; messages go
    // out whole and in order. False when not connected, or when too many are
    // already waiting (the connection then ends).
    bool send(const nlohmann::json& message);
    // The same for a frame already encoded by the caller (whole, prefix
    // included, and within the receiver's limit).
    bool send_frame(std::string frame);
    // Ends the connection now: both threads end and the socket is shut down.
    void close();
    // Ends the connection once the messages already handed over are written
    // (each within the write time-out), so a message sent just before a stop
    // still arrives.
    void close_after_sending();
    // The connection broke: connected turns false and the status tells so.
    void fail();

    void set_status(std::string text);
    std::string status() const;

    // Starts the receive and send threads on `socket`. The receive thread
    // reads frames while running and connected and hands every map with a
    // text "type" to `route` (other values are dropped); a broken frame, a
    // failed write or a route that says no ends the connection. The threads
    // hold `link`, so the peer object may go first.
    static void start_threads(const std::shared_ptr<PeerLink>& link, const std::shared_ptr<TcpSocket>& socket,
                              MessageRoute route);

    // What the receive thread does with one received message: a map with a
    // text "type" goes to `route` (a "ping" only marks the peer as one that
    // pings), anything else is dropped. False when the connection is to end.
    static bool deliver(PeerLink& link, nlohmann::json& message, const MessageRoute& route);

    // The same connection without threads: `socket` carries the frames,
    // `already` holds bytes read past the meeting, and poll() does the
    // receive thread's work (routing, pings, the silence limit); sends go
    // straight to the socket. A closed socket ends the connection as a
    // broken one does.
    static void start_polled(const std::shared_ptr<PeerLink>& link, std::shared_ptr<MessageSocket> socket,
                             FrameBuffer already, MessageRoute route);
    // Once a frame on the frame loop; does nothing for a threaded connection.
    void poll();
    bool is_polled() const { return polled_ != nullptr; }

private:
    static void send_loop(const std::shared_ptr<PeerLink>& link, const std::shared_ptr<TcpSocket>& socket);
    static void receive_loop(const std::shared_ptr<PeerLink>& link, const std::shared_ptr<TcpSocket>& socket,
                             const MessageRoute& route);

    const std::string lost_status_;
    const PictureShrinker shrink_picture_;

    mutable std::mutex status_lock_;
    std::string status_;

    // Guards the outgoing queue and the send thread's state.
    std::mutex out_lock_;
    std::condition_variable out_changed_;
    // A message waiting to be written: encoded by the send thread, or already
    // encoded when `frame` is not empty.
    struct Outgoing {
        nlohmann::json message;
        std::string frame;
    };
    std::deque<Outgoing> out_;
    bool enqueue(Outgoing item);
    bool closing_ = false;         // write what is queued, then end
    // When the last frame from the other side arrived (receive thread only).
    std::chrono::steady_clock::time_point last_heard_{};
    bool ended_ = false;           // end now
    bool sender_running_ = false;
    // No send thread could be started (the browser build has no threads):
    // sends are written at once instead, one at a time.
    std::atomic<bool> write_directly_{false};
    std::mutex direct_lock_;
    // The polled connection (frame loop only).
    std::shared_ptr<MessageSocket> polled_;
    FrameBuffer polled_in_;
    MessageRoute polled_route_;
    std::chrono::steady_clock::time_point last_sent_{};
};
