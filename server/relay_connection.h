// One player's connection to the relay, plain or TLS, raw frames or
// WebSocket, on a non-blocking socket: what has been read and not yet passed
// on, what waits to be written, where the connection stands, and its share of
// the room's rate. It is an end of its room; RelayServer does the reading and
// deciding. Over WebSocket `input` holds the game's bytes taken out of the
// player's messages, and what is queued goes out one frame a message.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relay_end.h"
#include "token_bucket.h"
#include "ws_reader.h"

class RelayConnection : public RelayEnd {
public:
    enum class State {
        handshake,  // TLS handshake under way
        upgrade,    // WebSocket: waiting for the HTTP upgrade request
        hello,      // waiting for the first frame
        pending,    // waiting for NATS to answer an open or a join
        in_room,    // a room's end (the host may still wait for its guest)
        finishing,  // writing what is queued, then closing
    };
    // What one read attempt did.
    enum class Read { data, would_block, closed, failed };

    // `changed` collects the ids of connections whose state moved, for the
    // server to look at after the current round. With `ws_message_bytes`
    // above 0 the player speaks WebSocket, its messages bounded by that.
    RelayConnection(std::uint64_t id, int fd, SSL* ssl, std::string ip, std::string address_key, double now,
                    std::size_t queued_bytes, std::vector<std::uint64_t>& changed, std::size_t ws_message_bytes = 0);
    ~RelayConnection() override;
    RelayConnection(const RelayConnection&) = delete;
    RelayConnection& operator=(const RelayConnection&) = delete;

    // RelayEnd: queues frames and tries to write them at once.
    bool deliver(std::string_view frames, std::size_t count) override;
    void finish(const std::string& reason) override;
    std::string describe() const override { return ws_ ? ip_ + " (websocket)" : ip_; }

    // Continues the TLS handshake: true when done, false when it waits or
    // failed (failed() then says so).
    bool continue_handshake();
    // Reads what is there, up to `max` more bytes in the input buffer.
    Read read_some(std::size_t max, std::size_t& got);
    // Writes what it can of the queue; false on a broken connection.
    bool write_some();
    // Queues whole frames of the relay's own (its answers) without any bound.
    void queue(std::string_view frames);
    // Queues bytes exactly as given (the HTTP answer to an upgrade).
    void queue_raw(std::string_view bytes);

    std::uint64_t id() const { return id_; }
    int fd() const { return fd_; }
    const std::string& address_key() const { return key_; }
    bool tls() const { return ssl_ != nullptr; }
    bool websocket() const { return ws_ != nullptr; }
    // Decrypted bytes that OpenSSL holds and a poll would not report.
    bool tls_pending() const;

    State state = State::hello;
    RelaySide side = RelaySide::host;
    std::string room;        // the room's code once in one
    std::string input;       // read, not yet passed on
    double deadline = 0;     // the handshake and the first frame come by then
    TokenBucket rate;        // the room's rate for what this player sends
    double resume_at = 0;    // reading waits until then when over the rate
    bool throttled = false;
    bool drop_now = false;   // broken or too slow: close without writing more
    std::uint32_t events = 0;  // what epoll watches for it now

    // Bytes still waiting to be written.
    std::size_t queued() const { return out_.size() - out_at_; }
    // Since when the queue has waited without a byte taken (0 when empty).
    double stalled_since() const { return queued() ? last_progress_ : 0; }
    // The TLS layer needs the socket readable (or writable) to go on.
    bool tls_wants_read() const { return tls_wants_read_; }
    bool tls_wants_write() const { return tls_wants_write_; }
    bool failed() const { return failed_; }
    // Ends the sending direction once all is written (TLS: with its close
    // notice), so the player reads every byte before the end; the server
    // then reads and drops what still comes until the player closes too.
    void shut_down(double now);
    bool shut() const { return shut_at_ > 0; }
    double shut_at() const { return shut_at_; }
    // WebSocket: the upgrade was taken; from now on `input` is fed from the
    // player's messages (`rest` is what came after the request) and queued
    // frames go out as messages.
    void open_websocket(std::string_view rest);
    // WebSocket: the player sent Close or broke a rule (ws_reader() says which).
    bool ws_ended() const { return ws_ && ws_->ended(); }
    const WsReader* ws_reader() const { return ws_.get(); }
    // WebSocket: the Close frame to send before the connection ends (the
    // first one set stands; without one a room's end closes with 1000).
    void set_close(std::uint16_t code, const std::string& reason);
    // Queues that Close frame once (nothing for a raw connection or before
    // the upgrade); after it nothing more is queued.
    void queue_close();
    // Asks the server to look at this connection after the current round.
    void touch();
    // Forgets that it was touched (the server is looking at it now).
    void untouch() { touched_ = false; }

private:
    Read read_raw(char* into, std::size_t max, std::size_t& got);
    // Queues the player's frames one a WebSocket message.
    void queue_messages(std::string_view frames);

    const std::uint64_t id_;
    const int fd_;
    SSL* ssl_;
    const std::string ip_;
    const std::string key_;
    const std::size_t queued_bytes_;
    std::string out_;
    std::size_t out_at_ = 0;
    double last_progress_ = 0;
    bool tls_wants_read_ = false;
    bool tls_wants_write_ = false;
    bool failed_ = false;
    bool touched_ = false;
    double shut_at_ = 0;
    std::vector<std::uint64_t>& changed_;
    std::unique_ptr<WsReader> ws_;  // null for a raw connection
    bool ws_open_ = false;          // the 101 answer is queued
    bool close_queued_ = false;
    std::uint16_t close_code_ = 0;
    std::string close_reason_;
    std::string ws_scratch_;        // raw bytes read, before taking the frames apart
};
