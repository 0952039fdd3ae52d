/*
 * Parses client WebSocket frames as a state machine that can pause at any byte and resume on the
 * next feed. A frame passes through check_start on its first two bytes, start_payload once the
 * whole header is in, and end_frame after its last payload byte. Message state is held apart from
 * frame state, so a ping between two fragments leaves the message intact. The first failure or
 * Close makes ended() true, and parsing stops there.
 */
#include "ws_reader.h"

#include <algorithm>

#include "relay_websocket.h"

namespace {

// Close codes a player may send (RFC 6455, 7.4): the defined ones that may
// appear on the wire, and those left to libraries and applications.
bool ws_close_code_allowed(std::uint16_t code) {
    if (code >= 3000 && code <= 4999) return true;
    return code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006;
}

}  // namespace

WsReader::WsReader(std::size_t max_message_bytes) : max_message_(max_message_bytes) {}

void WsReader::fail(std::uint16_t code, const char* why) {
    failure_code_ = code;
    failure_ = why;
}

std::size_t WsReader::check_start() {
    const unsigned b0 = header_[0], b1 = header_[1];
    fin_ = (b0 & 0x80) != 0;
    opcode_ = b0 & 0x0F;
    // No extension is agreed in the handshake, so no reserved bit may be set.
    if (b0 & 0x70) return fail(WS_CLOSE_PROTOCOL_ERROR, "reserved bits set"), 0;
    const bool control = (opcode_ & 0x8) != 0;
    if (opcode_ == WS_OP_TEXT) return fail(WS_CLOSE_UNSUPPORTED_DATA, "text messages are not taken"), 0;
    if (opcode_ != WS_OP_CONTINUATION && opcode_ != WS_OP_BINARY && opcode_ != WS_OP_CLOSE && opcode_ != WS_OP_PING &&
        opcode_ != WS_OP_PONG) {
        return fail(WS_CLOSE_PROTOCOL_ERROR, "unknown opcode"), 0;
    }
    if (!(b1 & 0x80)) return fail(WS_CLOSE_PROTOCOL_ERROR, "frames must be masked"), 0;
    const unsigned len7 = b1 & 0x7F;
    // This limit is what keeps control_ small, since start_payload checks sizes for data frames
    // only.
    if (control && (!fin_ || len7 > 125)) return fail(WS_CLOSE_PROTOCOL_ERROR, "bad control frame"), 0;
    if (opcode_ == WS_OP_CONTINUATION && !in_message_) {
        return fail(WS_CLOSE_PROTOCOL_ERROR, "continuation without a message"), 0;
    }
    if (opcode_ == WS_OP_BINARY && in_message_) return fail(WS_CLOSE_PROTOCOL_ERROR, "message inside a message"), 0;
    const std::size_t extended = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
    // Two fixed bytes, the extended length and the mask: a len7 of 126 gives 2 + 2 + 4 = 8, and
    // 127 gives 14, the size of header_.
    return 2 + extended + 4;
}

void WsReader::start_payload() {
    const unsigned len7 = header_[1] & 0x7F;
    std::size_t at = 2;
    std::uint64_t n = len7;
    if (len7 == 126 || len7 == 127) {
        const std::size_t bytes = len7 == 126 ? 2 : 8;
        n = 0;
        // Big-endian: bytes 0x01 0x00 give 256.
        for (std::size_t i = 0; i < bytes; ++i) n = (n << 8) | header_[at++];
        if (len7 == 127 && (n >> 63)) return fail(WS_CLOSE_PROTOCOL_ERROR, "bad length");
    }
    std::copy(header_ + at, header_ + at + 4, mask_);
    mask_at_ = 0;
    remaining_ = n;
    // Testing n alone first keeps the sum from wrapping, as message_bytes_ never exceeds
    // max_message_.
    if (opcode_ == WS_OP_BINARY || opcode_ == WS_OP_CONTINUATION) {
        // Refused on the header, before any of it is read.
        if (n > max_message_ || message_bytes_ + n > max_message_) return fail(WS_CLOSE_TOO_BIG, "message too large");
        if (opcode_ == WS_OP_BINARY) in_message_ = true;
        message_bytes_ += n;
    } else {
        control_.clear();
    }
    in_payload_ = true;
}

void WsReader::end_frame(std::string& replies) {
    in_payload_ = false;
    header_have_ = 0;
    header_need_ = 2;
    if (opcode_ == WS_OP_BINARY || opcode_ == WS_OP_CONTINUATION) {
        if (fin_) {
            in_message_ = false;
            message_bytes_ = 0;
        }
    } else if (opcode_ == WS_OP_PING) {
        // The pong carries the ping's own payload back, already unmasked.
        append_ws_frame(replies, WS_OP_PONG, control_);
    } else if (opcode_ == WS_OP_CLOSE) {
        if (control_.empty()) {
            peer_close_code_ = WS_CLOSE_NORMAL;
        } else if (control_.size() == 1) {
            return fail(WS_CLOSE_PROTOCOL_ERROR, "bad close frame");
        } else {
            // The casts keep a signed char from spreading its sign bit: 0x03 0xE8 must give 1000.
            const auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(control_[0]) << 8) |
                                                         static_cast<unsigned char>(control_[1]));
            if (!ws_close_code_allowed(code)) return fail(WS_CLOSE_PROTOCOL_ERROR, "bad close code");
            peer_close_code_ = code;
        }
        peer_closed_ = true;
    }
    // A pong needs nothing.
}

void WsReader::feed(const char* bytes, std::size_t n, std::string& data, std::string& replies) {
    std::size_t at = 0;
    // The second condition finishes an empty payload whose header used up the input; without it,
    // the pong to an empty ping would wait for more bytes.
    while (!ended() && (at < n || (in_payload_ && remaining_ == 0))) {
        if (!in_payload_) {
            while (header_have_ < header_need_ && at < n) {
                header_[header_have_++] = static_cast<unsigned char>(bytes[at++]);
            }
            if (header_have_ < header_need_) return;
            // check_start asks for at least 6 bytes, so this branch runs once per frame.
            if (header_have_ == 2) {
                header_need_ = check_start();
                if (header_need_ == 0) return;
                continue;
            }
            start_payload();
            continue;
        }
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, n - at));
        const bool to_data = opcode_ == WS_OP_BINARY || opcode_ == WS_OP_CONTINUATION;
        // Data goes out before its message is complete, so bytes already appended stay there if a
        // later frame fails.
        std::string& into = to_data ? data : control_;
        const std::size_t start = into.size();
        into.append(bytes + at, take);
        for (std::size_t i = 0; i < take; ++i) {
            into[start + i] = static_cast<char>(into[start + i] ^ mask_[(mask_at_ + i) & 3]);
        }
        // The mask position carries over between calls: after 5 payload bytes it is 1, so the next
        // byte uses mask_[1].
        mask_at_ = (mask_at_ + take) & 3;
        at += take;
        remaining_ -= take;
        if (remaining_ == 0) end_frame(replies);
    }
}
