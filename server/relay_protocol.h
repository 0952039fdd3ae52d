// The relay's own few messages, in the peers' frame format (a 4-byte
// big-endian length, then compact JSON). A client's first frame says what it
// wants ({"relay":"open"} or {"relay":"join","room":"CODE"}); the relay answers
// {"relay":"room","room":"CODE"}, {"relay":"joined"}, later
// {"relay":"guest_joined"} to the host, or {"relay":"error","error":"..."}.
// After that every frame passes unchanged and is never parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Room codes: this many characters from RELAY_CODE_ALPHABET (upper-case
// letters and digits without the look-alikes 0/O and 1/I).
constexpr std::size_t RELAY_CODE_LENGTH = 6;
constexpr std::string_view RELAY_CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// A first frame longer than this is no relay request.
constexpr std::size_t RELAY_HELLO_MAX_BYTES = 256;
constexpr std::size_t RELAY_PREFIX_BYTES = 4;

// What a client's first frame asked for.
struct RelayHello {
    enum class Kind { open, join } kind = Kind::open;
    std::string room;  // join only: a well-formed code
};

// The request in a first frame's body, or absent with `error` set to the
// reason told to the client. Never throws.
std::optional<RelayHello> parse_relay_hello(std::string_view body, std::string& error);

// Whether `code` is exactly a room code: RELAY_CODE_LENGTH characters of the
// alphabet, nothing else (no spaces, no lower case).
bool valid_room_code(std::string_view code);
// A fresh random room code from the system's secure source; "" when the
// source failed.
std::string random_room_code();

// The body length a frame's 4-byte prefix announces.
std::uint32_t frame_body_length(const char* prefix);
// A whole frame (prefix and body) carrying `body`.
std::string relay_frame(std::string_view body);

// The relay's answers as whole frames.
std::string room_opened_frame(const std::string& code);
std::string joined_frame();
std::string guest_joined_frame();
std::string relay_error_frame(const std::string& error);
