// Takes a browser player's WebSocket frames apart as the bytes come, in any
// pieces: binary payloads (unmasked, fragments joined) go on as the game's
// byte stream, pings are answered, and the first thing against the rules or
// the size bound ends the reading with the close code to answer with.
// Nothing is buffered but a frame header and one control frame's payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class WsReader {
public:
    // A message (all its fragments) longer than `max_message_bytes` is refused.
    explicit WsReader(std::size_t max_message_bytes);

    // Takes `n` bytes as read: binary payload is appended to `data`, frames
    // to send back (pongs) to `replies`. After ended() everything is ignored.
    void feed(const char* bytes, std::size_t n, std::string& data, std::string& replies);

    // The player sent Close, or broke a rule.
    bool ended() const { return peer_closed_ || failure_code_ != 0; }
    bool peer_closed() const { return peer_closed_; }
    // The code to answer a player's Close with (its own, or 1000 when it gave none).
    std::uint16_t peer_close_code() const { return peer_close_code_; }
    // The close code for what broke the rules (0 while none did), and why.
    std::uint16_t failure_code() const { return failure_code_; }
    const std::string& failure() const { return failure_; }

private:
    void fail(std::uint16_t code, const char* why);
    // Checks the first two header bytes; the header's full length, or 0 when refused.
    std::size_t check_start();
    void start_payload();
    void end_frame(std::string& replies);

    const std::size_t max_message_;
    unsigned char header_[14] = {};
    std::size_t header_have_ = 0;
    std::size_t header_need_ = 2;
    bool in_payload_ = false;
    unsigned opcode_ = 0;
    bool fin_ = false;
    std::uint64_t remaining_ = 0;
    unsigned char mask_[4] = {};
    std::size_t mask_at_ = 0;
    bool in_message_ = false;        // a binary message's fragments are coming
    std::uint64_t message_bytes_ = 0;
    std::string control_;            // a ping's or close's payload so far
    bool peer_closed_ = false;
    std::uint16_t peer_close_code_ = 0;
    std::uint16_t failure_code_ = 0;
    std::string failure_;
};
