// The relay's WebSocket side (RFC 6455), for players in a browser: the
// opening handshake and the frames the relay sends. Each binary message
// carries game frames exactly as a TCP connection does (the messages'
// contents in order are the same byte stream); text messages are refused.
//
// The relay speaks this small server-side subset itself, on its own loop and
// connections, rather than through libwebsockets: a library would bring its
// own event loop, sockets, buffers and TLS context, and every bound the relay
// keeps per connection (bytes waiting for a slow reader, how long a write may
// stall, the room's rate held back by not reading, the greeting deadline,
// connections per address) would have to be rebuilt in its callbacks. The
// subset is small (one HTTP request, a frame header, masking) and OpenSSL,
// already linked, gives the SHA-1 and base64 the handshake needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The one path the relay answers WebSocket upgrades on.
constexpr std::string_view RELAY_WS_PATH = "/relay";
// An upgrade request (request line and headers) longer than this is refused.
constexpr std::size_t RELAY_WS_REQUEST_MAX_BYTES = 8192;

// Close codes the relay sends (RFC 6455, 7.4.1).
constexpr std::uint16_t WS_CLOSE_NORMAL = 1000;
constexpr std::uint16_t WS_CLOSE_GOING_AWAY = 1001;
constexpr std::uint16_t WS_CLOSE_PROTOCOL_ERROR = 1002;
constexpr std::uint16_t WS_CLOSE_UNSUPPORTED_DATA = 1003;
constexpr std::uint16_t WS_CLOSE_POLICY = 1008;
constexpr std::uint16_t WS_CLOSE_TOO_BIG = 1009;
constexpr std::uint16_t WS_CLOSE_TRY_LATER = 1013;

// Frame opcodes.
constexpr unsigned WS_OP_CONTINUATION = 0x0;
constexpr unsigned WS_OP_TEXT = 0x1;
constexpr unsigned WS_OP_BINARY = 0x2;
constexpr unsigned WS_OP_CLOSE = 0x8;
constexpr unsigned WS_OP_PING = 0x9;
constexpr unsigned WS_OP_PONG = 0xA;

// What the relay makes of an upgrade request.
struct WsUpgrade {
    bool accepted = false;
    std::string response;  // the whole HTTP answer: 101, or a refusal with its reason
    std::string error;     // why it was refused, for the log
};

// Where the request head in `buffered` ends (just past the empty line), or 0
// while it is not complete.
std::size_t ws_request_end(std::string_view buffered);
// Answers a complete request head (up to and including its empty line).
// Never throws; anything that is not a WebSocket upgrade to RELAY_WS_PATH,
// version 13, with a well-formed key, gets an HTTP refusal.
WsUpgrade answer_ws_upgrade(std::string_view request);
// The HTTP refusal of a request head longer than RELAY_WS_REQUEST_MAX_BYTES.
std::string ws_request_too_large();
// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string ws_accept_key(std::string_view key);

// The header of an unmasked frame from the relay: FIN set, this opcode, a
// payload of `length` bytes to follow.
std::string ws_frame_header(unsigned opcode, std::uint64_t length);
// A whole unmasked frame from the relay: FIN set, this opcode and payload.
void append_ws_frame(std::string& out, unsigned opcode, std::string_view payload);
// A Close frame with `code` and a reason (cut to the 123 bytes a control
// frame leaves for it).
std::string ws_close_frame(std::uint16_t code, std::string_view reason);
