// Meeting through the relay without waiting, for where no background thread
// runs (the page): the same requests and answers as relay_link.h, over a
// MessageSocket, advanced by poll() once a frame. A host's handshake opens a
// room, waits for the relay's word that a guest came and then for the
// guest's opening message; a guest's joins a room by its code.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "net/frame_buffer.h"

class MessageSocket;

class RelayHandshake {
public:
    using Clock = std::chrono::steady_clock;
    enum class Step {
        connecting,     // the connection to the relay is being made
        asked,          // the request went out; waiting for the answer
        room_open,      // host: the room is open (code()); waiting for a guest
        guest_arrived,  // host: a guest joined; waiting for its opening message
        done,           // met: socket() carries the other player's frames
        failed,         // error() says why
    };

    // A host's handshake: opens a room; the guest has `first_message_timeout_s`
    // from its arrival to send a guest's opening message.
    static std::unique_ptr<RelayHandshake> host(const std::string& url, double answer_timeout_s,
                                                double first_message_timeout_s);
    // A guest's handshake: joins room `code` (tidied).
    static std::unique_ptr<RelayHandshake> guest(const std::string& url, const std::string& code,
                                                 double answer_timeout_s);
    // Closes the connection unless it was handed on.
    ~RelayHandshake();
    RelayHandshake(const RelayHandshake&) = delete;
    RelayHandshake& operator=(const RelayHandshake&) = delete;

    // Takes what arrived and moves on as far as it allows.
    Step poll(Clock::time_point now = Clock::now());
    Step step() const { return step_; }
    // The room's code (host: once open; guest: the tidied code joined).
    const std::string& code() const { return code_; }
    const std::string& error() const { return error_; }
    // A failure of the relay itself (unreachable, refused, closed the room),
    // after which a host waits before asking again; other failures are the
    // guest's (silent, wrong first message), and a new room opens at once.
    bool relay_failed() const { return relay_failed_; }

    // Once done: the host's guest's opening message and its type.
    const std::string& opening_type() const { return opening_type_; }
    nlohmann::json& opening_message() { return opening_message_; }
    // Once done: the connection and the bytes already read past the handshake.
    std::shared_ptr<MessageSocket> socket() const { return socket_; }
    FrameBuffer take_rest() { return std::move(in_); }

private:
    RelayHandshake(const std::string& url, bool as_host, std::string code, double answer_timeout_s,
                   double first_message_timeout_s);
    Step fail(std::string why, bool relay_side);
    // One frame from the relay or the guest; false when the handshake ended.
    bool take(nlohmann::json& message, Clock::time_point now);

    bool as_host_;
    std::string code_;
    double answer_timeout_s_;
    double first_message_timeout_s_;
    std::shared_ptr<MessageSocket> socket_;
    FrameBuffer in_;
    Step step_ = Step::connecting;
    Clock::time_point deadline_;
    std::string error_;
    bool relay_failed_ = false;
    std::string opening_type_;
    nlohmann::json opening_message_;
};
