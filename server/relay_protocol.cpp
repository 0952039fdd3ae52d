/*
 * Turns a client's first frame into a request and the relay's answers into frames, and makes and
 * checks room codes. The length prefix is written by relay_frame and read by frame_body_length, so
 * the two must keep the same byte order. Each answer is built as JSON text and then wrapped by
 * relay_frame.
 */
#include "relay_protocol.h"

#include <openssl/rand.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

std::optional<RelayHello> parse_relay_hello(std::string_view body, std::string& error) {
    // Stands for every failure but a malformed room code, which replaces it; success clears it.
    error = "bad request";
    if (body.empty() || body.size() > RELAY_HELLO_MAX_BYTES) return std::nullopt;
    // Small and bounded, so parsing it whole is safe; nothing else is parsed.
    const json j = json::parse(body, nullptr, false);
    // The parse was told not to throw, so broken JSON arrives here as a discarded value.
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto what = j.find("relay");
    if (what == j.end() || !what->is_string()) return std::nullopt;
    RelayHello hello;
    if (*what == "open") {
        hello.kind = RelayHello::Kind::open;
    } else if (*what == "join") {
        hello.kind = RelayHello::Kind::join;
        const auto room = j.find("room");
        if (room == j.end() || !room->is_string() || !valid_room_code(room->get<std::string>())) {
            error = "bad room code";
            return std::nullopt;
        }
        hello.room = room->get<std::string>();
    } else {
        return std::nullopt;
    }
    error.clear();
    return hello;
}

bool valid_room_code(std::string_view code) {
    if (code.size() != RELAY_CODE_LENGTH) return false;
    for (char c : code) {
        if (RELAY_CODE_ALPHABET.find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::string random_room_code() {
    static_assert(RELAY_CODE_ALPHABET.size() == 32, "one random byte's low five bits pick a character evenly");
    unsigned char bytes[RELAY_CODE_LENGTH];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
    std::string code;
    // 256 is a multiple of 32, so masking favours no character; byte 37 gives 37 & 31 = 5, the
    // letter F.
    for (unsigned char b : bytes) code += RELAY_CODE_ALPHABET[b & 31];
    return code;
}

std::uint32_t frame_body_length(const char* prefix) {
    // Read as unsigned, so a byte of 0x80 or more is not sign-extended; 00 00 01 02 gives 258.
    const auto* p = reinterpret_cast<const unsigned char*>(prefix);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::string relay_frame(std::string_view body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(RELAY_PREFIX_BYTES + body.size());
    frame.push_back(static_cast<char>((n >> 24) & 0xFF));
    frame.push_back(static_cast<char>((n >> 16) & 0xFF));
    frame.push_back(static_cast<char>((n >> 8) & 0xFF));
    frame.push_back(static_cast<char>(n & 0xFF));
    frame.append(body);
    return frame;
}

std::string room_opened_frame(const std::string& code) {
    return relay_frame(json{{"relay", "room"}, {"room", code}}.dump());
}

std::string joined_frame() { return relay_frame(R"({"relay":"joined"})"); }

std::string guest_joined_frame() { return relay_frame(R"({"relay":"guest_joined"})"); }

std::string relay_error_frame(const std::string& error) {
    // The text may hold invalid UTF-8, on which a plain dump would throw; here it is replaced, and
    // non-ASCII is escaped.
    return relay_frame(json{{"relay", "error"}, {"error", error}}.dump(-1, ' ', true, json::error_handler_t::replace));
}
