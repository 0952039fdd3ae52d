/*
 * Turns JSON values into length-prefixed frames and back. Sending dumps the value, puts the body's
 * length before it and writes the frame in one call. Receiving reads the prefix, checks the
 * length, reads the body and passes it to decode_body, which checks the nesting before it parses.
 * Both reads of a frame share one deadline, and the two socket functions turn exceptions into a
 * failed result.
 */
#include "net/framing.h"

#include <array>
#include <chrono>
#include <exception>
#include <optional>

#include "platform/socket_layer.h"

using nlohmann::json;

namespace {

constexpr std::size_t PREFIX_BYTES = 4;
constexpr std::size_t READ_CHUNK = 65536;

// Lists and maps nested deeper than the limit, counted outside strings.
bool nested_too_deep(const std::string& body) {
    // Brackets inside a string are only text and add no depth; 64 open levels pass and the 65th
    // stops the scan.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : body) {
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_MESSAGE_DEPTH) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

using Clock = std::chrono::steady_clock;

// Reads exactly `n` bytes. A time-out before the first byte is reported only
// when `timeout_allowed`; after that the read waits on until `deadline`, which
// is set at the frame's first byte.
RecvResult::Kind read_exact(TcpSocket& socket, char* buf, std::size_t n, bool timeout_allowed,
                            std::optional<Clock::time_point>& deadline) {
    std::size_t have = 0;
    while (have < n) {
        std::size_t got = 0;
        std::size_t want = n - have < READ_CHUNK ? n - have : READ_CHUNK;
        switch (socket.read_some(buf + have, want, got)) {
            case TcpSocket::ReadStatus::data:
                have += got;
                // Set once per frame: the body read is given the deadline the prefix read began,
                // so it gets no ten seconds of its own.
                if (!deadline) {
                    deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(FRAME_COMPLETE_TIMEOUT));
                }
                break;
            case TcpSocket::ReadStatus::timeout:
                // With nothing read the stream is still at a frame boundary, so the caller can
                // simply try again; giving up later would lose the bytes already taken.
                if (have == 0 && timeout_allowed) return RecvResult::Kind::timeout;
                if (deadline && Clock::now() >= *deadline) return RecvResult::Kind::failure;
                break;
            case TcpSocket::ReadStatus::closed:
            case TcpSocket::ReadStatus::error:
                return RecvResult::Kind::failure;
        }
    }
    return RecvResult::Kind::message;
}

template <class Json>
std::string frame_of(const Json& message) {
    std::string body = message.dump(-1, ' ', true, Json::error_handler_t::replace);
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(PREFIX_BYTES + body.size());
    // Highest byte first: a body of 300 bytes is announced as 0, 0, 1, 44.
    frame.push_back(static_cast<char>((n >> 24) & 0xFF));
    frame.push_back(static_cast<char>((n >> 16) & 0xFF));
    frame.push_back(static_cast<char>((n >> 8) & 0xFF));
    frame.push_back(static_cast<char>(n & 0xFF));
    frame += body;
    return frame;
}

}  // namespace

std::string encode_frame(const json& message) { return frame_of(message); }
std::string encode_ordered_frame(const nlohmann::ordered_json& message) { return frame_of(message); }

RecvResult decode_body(const std::string& body) {
    RecvResult r;
    if (body.empty() || nested_too_deep(body)) return r;
    // The parser checks that every string is valid UTF-8.
    json parsed = json::parse(body, nullptr, false);
    // With exceptions off, bad JSON comes back as a discarded value, and r keeps its default kind,
    // failure.
    if (parsed.is_discarded()) return r;
    r.kind = RecvResult::Kind::message;
    r.message = std::move(parsed);
    return r;
}

bool send_msg(TcpSocket& socket, const json& message) {
    try {
        const std::string frame = encode_frame(message);
        if (!frame_fits(frame)) return false;
        return socket.write_all(frame.data(), frame.size());
    } catch (const std::exception&) {
        return false;
    }
}

RecvResult recv_msg(TcpSocket& socket) {
    try {
        std::array<char, PREFIX_BYTES> prefix{};
        std::optional<Clock::time_point> deadline;
        RecvResult::Kind k = read_exact(socket, prefix.data(), PREFIX_BYTES, true, deadline);
        if (k != RecvResult::Kind::message) {
            RecvResult r;
            r.kind = k;
            return r;
        }
        // Each byte passes through unsigned char first, since a negative char such as 0xC8 would
        // widen to 0xFFFFFFC8 and spoil the higher bytes.
        const std::uint32_t n = (static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[0])) << 24) |
                                (static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[1])) << 16) |
                                (static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[2])) << 8) |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[3]));
        // Checked before the body is allocated, as four bytes can announce almost 4 GB.
        if (n > MAX_MESSAGE_BYTES) return RecvResult{};
        std::string body(n, '\0');
        // A length of 0 reads nothing and succeeds here; decode_body then refuses the empty body.
        if (read_exact(socket, body.data(), n, false, deadline) != RecvResult::Kind::message) return RecvResult{};
        return decode_body(body);
    } catch (const std::exception&) {
        return RecvResult{};
    }
}
