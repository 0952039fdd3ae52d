// Messages on the two-player connection: each one JSON value sent as a 4-byte
// big-endian length followed by that many bytes of compact, pure-ASCII JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

class TcpSocket;

// The TCP port of every two-player session, for hosting and joining alike.
constexpr int NET_PORT = 25565;
// Seconds a peer's read waits before it reports a time-out (and loops).
constexpr double NET_READ_TIMEOUT = 5.0;
// Seconds a guest waits for the host to answer a connection attempt.
constexpr double NET_CONNECT_TIMEOUT = 5.0;
// The largest body a receiver takes; a longer one ends the connection.
constexpr std::size_t MAX_MESSAGE_BYTES = 1000000;
// Seconds a frame may take from its first byte to its last; a frame begun
// and not finished in this time ends the connection.
constexpr double FRAME_COMPLETE_TIMEOUT = 10.0;
// Deepest nesting of lists and maps a receiver takes. Real messages nest three
// or four levels; far deeper ones would exhaust the stack when copied.
constexpr int MAX_MESSAGE_DEPTH = 64;

// What one call to recv_msg brought.
struct RecvResult {
    enum class Kind { message, timeout, failure };
    Kind kind = Kind::failure;
    nlohmann::json message;  // the parsed body when kind == message

    bool is_message() const { return kind == Kind::message; }
    bool is_timeout() const { return kind == Kind::timeout; }
    bool is_failure() const { return kind == Kind::failure; }
};

// The whole frame (prefix and body) for a message. Text that is not valid
// UTF-8 is sent with U+FFFD in place of the broken bytes.
std::string encode_frame(const nlohmann::json& message);
// The same for a message whose keys keep the order they were added in (the
// snapshot records travel in their documented key order).
std::string encode_ordered_frame(const nlohmann::ordered_json& message);

// Whether a whole frame's body is small enough for the receiver to take.
inline bool frame_fits(const std::string& frame, std::size_t limit = MAX_MESSAGE_BYTES) {
    return frame.size() >= 4 && frame.size() - 4 <= limit;
}

// The body of a frame after its prefix has been read: parses it, refusing
// bodies that are empty, not JSON, not UTF-8 or nested deeper than
// MAX_MESSAGE_DEPTH. Never throws.
RecvResult decode_body(const std::string& body);

// Writes one whole frame. A message whose body would be over
// MAX_MESSAGE_BYTES is not written at all (the other side would have to end
// the connection) and gives false. False on any error (the frame may then be
// partly written). Never throws.
bool send_msg(TcpSocket& socket, const nlohmann::json& message);

// Reads one frame. A read time-out before the first prefix byte gives timeout;
// once a frame has begun, time-outs wait on for the rest, for up to
// FRAME_COMPLETE_TIMEOUT from its first byte. A closed or broken connection, a
// frame not finished in that time, a length above MAX_MESSAGE_BYTES or a body
// that does not decode gives failure. Never throws.
RecvResult recv_msg(TcpSocket& socket);
