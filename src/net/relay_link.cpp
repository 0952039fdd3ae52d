/*
 * Opens or joins a relay room over a TcpSocket, waiting for each answer up to a time-out, and
 * checks room codes and relay addresses. Opening and joining both go through ask_relay(), which
 * connects, sends one request and lets relay_answer() judge the next frame. The link that comes
 * back holds either a socket or an error, so ok() is asked first. A host then waits on that socket
 * with relay_wait_for_guest(), again and again while it says still_waiting.
 */
#include "net/relay_link.h"

#include <cctype>

#include "net/framing.h"
#include "net/message_fields.h"
#include "platform/socket_layer.h"

using nlohmann::json;

namespace {

// Longest refusal of the relay's that is shown as it stands; its own are far shorter.
constexpr std::size_t kMaxRelayReason = 60;

}  // namespace

std::string relay_refusal(const nlohmann::json& message) {
    const std::string reason = field_text(message, "error", "");
    if (reason.empty() || reason.size() > kMaxRelayReason) return "refused";
    for (char c : reason) {
        // Bytes from 0x80 up are refused whether char is signed (negative, so below 0x20) or
        // unsigned (above 0x7e); control characters such as a newline go the same way.
        if (c < 0x20 || c > 0x7e) return "refused";
    }
    return reason;
}

namespace {

// The relay's answer to a request: the next frame, which must be one of its
// own ({"relay": ...}); an error frame or anything else ends the link.
bool relay_answer(TcpSocket& socket, const std::string& expected, json& answer, std::string& error) {
    const RecvResult r = recv_msg(socket);
    if (r.is_timeout()) {
        error = "The relay did not answer";
        return false;
    }
    // An unreadable frame, or one that is not an object, is reported like a closed connection.
    if (!r.is_message() || !r.message.is_object()) {
        error = "The relay closed the connection";
        return false;
    }
    const std::string kind = field_text(r.message, "relay", "");
    if (kind == expected) {
        answer = r.message;
        return true;
    }
    error = kind == "error" ? relay_refusal(r.message) : "Unexpected answer from the relay";
    return false;
}

// The socket is put into the link only at the very end, so each early return leaves ok() false
// with the reason in link.error.
RelayRoomLink ask_relay(const std::string& host, int port, const json& request, const std::string& expected,
                        double timeout_s, json& answer) {
    RelayRoomLink link;
    std::string error;
    auto socket = tcp_connect(host, port, timeout_s, error);
    if (!socket) {
        link.error = "Cannot reach the relay: " + error;
        return link;
    }
    socket->set_write_timeout(timeout_s);
    socket->set_read_timeout(timeout_s);
    if (!send_msg(*socket, request)) {
        link.error = "The relay closed the connection";
        return link;
    }
    if (!relay_answer(*socket, expected, answer, link.error)) {
        socket->shutdown();
        return link;
    }
    // The caller's time-out was for the relay's answer; ordinary frames follow under the general
    // one.
    socket->set_read_timeout(NET_READ_TIMEOUT);
    link.socket = std::move(socket);
    return link;
}

}  // namespace

std::string tidy_room_code(std::string_view typed) {
    std::string code;
    for (char c : typed) {
        if (c == ' ' || c == '-' || c == '\t') continue;
        // toupper() is undefined for negative values, hence the unsigned char. Other characters
        // are kept, so " abc-234" gives "ABC234" but "a_b" gives "A_B".
        code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return code;
}

RelayRoomLink relay_open_room(const std::string& host, int port, double timeout_s) {
    json answer;
    RelayRoomLink link = ask_relay(host, port, {{"relay", "open"}}, "room", timeout_s, answer);
    if (link.ok()) {
        // The code goes on the screen and into announcements: exactly a room code or nothing.
        link.code = field_text(answer, "room", "");
        if (!looks_like_room_code(link.code) || tidy_room_code(link.code) != link.code) {
            // A link must not carry both a socket and an error: dropping the socket is what makes
            // ok() false.
            link.socket->shutdown();
            link.socket.reset();
            link.code.clear();
            link.error = "Unexpected answer from the relay";
        }
    }
    return link;
}

RelayWait relay_wait_for_guest(TcpSocket& socket, double seconds, std::string& error) {
    socket.set_read_timeout(seconds);
    const RecvResult r = recv_msg(socket);
    // Put back before any return, so the short wait does not stay on a socket that goes on to
    // carry the guest's frames. After still_waiting the socket is left open for another call.
    socket.set_read_timeout(NET_READ_TIMEOUT);
    if (r.is_timeout()) return RelayWait::still_waiting;
    if (r.is_message() && r.message.is_object() && field_text(r.message, "relay", "") == "guest_joined") {
        return RelayWait::guest_joined;
    }
    if (r.is_message() && r.message.is_object() && field_text(r.message, "relay", "") == "error") {
        error = relay_refusal(r.message);
    } else {
        error = r.is_message() ? "Unexpected answer from the relay" : "The relay closed the room";
    }
    socket.shutdown();
    return RelayWait::closed;
}

RelayRoomLink relay_join_room(const std::string& host, int port, std::string_view code, double timeout_s) {
    const std::string tidy = tidy_room_code(code);
    json answer;
    RelayRoomLink link = ask_relay(host, port, {{"relay", "join"}, {"room", tidy}}, "joined", timeout_s, answer);
    if (link.ok()) link.code = tidy;
    return link;
}

bool parse_relay_url(std::string_view url, std::string& host, int& port) {
    if (url.empty() || url == "off") return false;
    constexpr std::string_view scheme = "tcp://";
    if (url.find("://") != std::string_view::npos) {
        if (url.substr(0, scheme.size()) != scheme) return false;
        url.remove_prefix(scheme.size());
    }
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    int p = 8768;
    // The last colon splits off the port. An earlier one stays in the host and fails the character
    // check, so "a:b:80" is refused, as is an IPv6 address.
    const size_t colon = url.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view digits = url.substr(colon + 1);
        // Five digits keep p at 99999 or less, so the sum cannot overflow; 65536 to 99999 fall to
        // the range check below.
        if (digits.empty() || digits.size() > 5) return false;
        p = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            p = p * 10 + (c - '0');
        }
        url = url.substr(0, colon);
    }
    if (url.empty() || url.size() > 253 || p < 1 || p > 65535) return false;
    for (char c : url) {
        const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
        if (!ok) return false;
    }
    host = std::string(url);
    port = p;
    return true;
}

// Judges the tidied text, so "abc-234" passes; a caller that needs the exact form must also
// compare with tidy_room_code().
bool looks_like_room_code(std::string_view text) {
    const std::string code = tidy_room_code(text);
    static constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    if (code.size() != 6) return false;
    for (char c : code) {
        if (alphabet.find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::string join_code_with_room(const std::string& join_code, const std::string& room_code) {
    return room_code.empty() ? join_code : join_code + "-" + room_code;
}
