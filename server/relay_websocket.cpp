/*
 * Answers the HTTP request that opens a WebSocket connection and builds the headers and close
 * frames the server sends afterwards. ws_request_end finds where the buffered request stops, and
 * answer_ws_upgrade takes exactly that much, splits it into views and checks it step by step.
 * Every failed check goes through ws_refusal, which yields a complete HTTP error response; a
 * request that passes gets a 101 carrying ws_accept_key's proof. The functions share no mutable
 * state and do no I/O, so sending the returned bytes and closing the connection are up to the
 * caller.
 */
#include "relay_websocket.h"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Fixed by the WebSocket standard and known to every client; changing one character makes browsers
// reject the handshake.
constexpr std::string_view kWsGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both views point into the request text, so a header must not outlive the buffer that was parsed.
struct WsHeader {
    std::string_view name, value;
};

// Folds ASCII letters only, so the result does not depend on the process locale.
char ws_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ws_same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ws_lower(a[i]) != ws_lower(b[i])) return false;
    }
    return true;
}

std::string_view ws_trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A header name is an HTTP token.
bool ws_token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

// Whether a comma-separated header list (every header of that name) holds `token`.
bool ws_list_has(const std::vector<WsHeader>& headers, std::string_view name, std::string_view token) {
    for (const WsHeader& h : headers) {
        if (!ws_same_text(h.name, name)) continue;
        std::string_view rest = h.value;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            // On the last element comma is npos, and substr(0, npos) takes all that is left.
            // "keep-alive, Upgrade" is compared as "keep-alive", then, trimmed, as "Upgrade",
            // which matches "upgrade".
            if (ws_same_text(ws_trim(rest.substr(0, comma)), token)) return true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return false;
}

// The value of a header that must appear exactly once; absent when it is
// missing or repeated.
std::optional<std::string_view> ws_single(const std::vector<WsHeader>& headers, std::string_view name) {
    std::optional<std::string_view> found;
    for (const WsHeader& h : headers) {
        if (!ws_same_text(h.name, name)) continue;
        if (found) return std::nullopt;
        found = h.value;
    }
    return found;
}

// The client's key is 16 random bytes in base64: 22 characters and "==".
bool ws_valid_key(std::string_view key) {
    // The length test comes first because substr(22) throws on a shorter string.
    if (key.size() != 24 || key.substr(22) != "==") return false;
    for (char c : key.substr(0, 22)) {
        if (kBase64Alphabet.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// The error text serves twice: as the caller's error and, with a newline, as the response body.
// Each line in extra_headers must bring its own CRLF, since it is pasted directly before
// Content-Type.
WsUpgrade ws_refusal(int status, std::string_view phrase, std::string error, std::string_view extra_headers = "") {
    WsUpgrade u;
    u.error = std::move(error);
    const std::string body = u.error + "\n";
    u.response = "HTTP/1.1 " + std::to_string(status) + " " + std::string(phrase) + "\r\n" +
                 std::string(extra_headers) + "Content-Type: text/plain\r\nContent-Length: " +
                 std::to_string(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body;
    return u;
}

}  // namespace

// Returns the request's length including its blank line, or 0 while that has not arrived. A real
// end is at least 4, so 0 is unambiguous; bytes past the returned length are not part of the
// request.
std::size_t ws_request_end(std::string_view buffered) {
    const std::size_t at = buffered.find("\r\n\r\n");
    return at == std::string_view::npos ? 0 : at + 4;
}

std::string ws_request_too_large() {
    return ws_refusal(431, "Request Header Fields Too Large", "request too large").response;
}

// Checks run from syntax to meaning: size, line structure, request line and header lines first,
// then method, path and the upgrade headers. The first failure decides the status, so a malformed
// header gives 400 even when the path is wrong too.
WsUpgrade answer_ws_upgrade(std::string_view request) {
    if (request.size() > RELAY_WS_REQUEST_MAX_BYTES) {
        return ws_refusal(431, "Request Header Fields Too Large", "request too large");
    }
    // Below four bytes, size() - 4 would wrap around and substr would throw, hence the length test
    // in front.
    if (request.size() < 4 || request.substr(request.size() - 4) != "\r\n\r\n") {
        return ws_refusal(400, "Bad Request", "bad request");
    }
    request.remove_suffix(2);  // every line, the last included, now ends in CRLF
    std::vector<std::string_view> lines;
    while (!request.empty()) {
        // Always found, because what remains ends in CRLF until it is empty. A blank line in the
        // middle becomes an empty entry, which is later refused for having no colon.
        const std::size_t end = request.find("\r\n");
        lines.push_back(request.substr(0, end));
        request.remove_prefix(end + 2);
    }
    if (lines.empty()) return ws_refusal(400, "Bad Request", "bad request");

    // The request line: METHOD SP TARGET SP HTTP/1.1
    const std::string_view line = lines[0];
    const std::size_t sp1 = line.find(' ');
    // With no first space, sp2 takes over npos, so the single test below covers both missing
    // spaces.
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
        return ws_refusal(400, "Bad Request", "bad request line");
    }
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (version != "HTTP/1.1") return ws_refusal(400, "Bad Request", "not HTTP/1.1");

    std::vector<WsHeader> headers;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view h = lines[i];
        // Only the first colon separates, so "Host: localhost:8080" keeps "localhost:8080" as its
        // value.
        const std::size_t colon = h.find(':');
        // No folded lines (obsolete), no spaces before the colon.
        if (colon == std::string_view::npos || !ws_token(h.substr(0, colon))) {
            return ws_refusal(400, "Bad Request", "bad header line");
        }
        headers.push_back({h.substr(0, colon), ws_trim(h.substr(colon + 1))});
    }

    if (method != "GET") return ws_refusal(405, "Method Not Allowed", "method not allowed", "Allow: GET\r\n");
    // The query string is ignored; without a '?', find gives npos and the whole target is the
    // path.
    const std::string_view path = target.substr(0, target.find('?'));
    if (path != RELAY_WS_PATH) return ws_refusal(404, "Not Found", "no such path");
    const auto host = ws_single(headers, "Host");
    if (!host || host->empty()) return ws_refusal(400, "Bad Request", "missing Host");
    // A GET that upgrades carries no body.
    const auto length = ws_single(headers, "Content-Length");
    if ((length && *length != "0") || ws_single(headers, "Transfer-Encoding")) {
        return ws_refusal(400, "Bad Request", "request with a body");
    }
    if (!ws_list_has(headers, "Upgrade", "websocket")) {
        return ws_refusal(426, "Upgrade Required", "not a WebSocket upgrade", "Upgrade: websocket\r\n");
    }
    if (!ws_list_has(headers, "Connection", "upgrade")) {
        return ws_refusal(400, "Bad Request", "Connection without Upgrade");
    }
    const auto ws_version = ws_single(headers, "Sec-WebSocket-Version");
    if (!ws_version || *ws_version != "13") {
        return ws_refusal(426, "Upgrade Required", "WebSocket version 13 only", "Sec-WebSocket-Version: 13\r\n");
    }
    const auto key = ws_single(headers, "Sec-WebSocket-Key");
    if (!key || !ws_valid_key(*key)) return ws_refusal(400, "Bad Request", "bad Sec-WebSocket-Key");
    // Any Origin is welcome: the relay holds nothing a page could misuse on a
    // player's behalf (no cookies, no accounts), only rooms behind codes.

    WsUpgrade u;
    u.accepted = true;
    u.response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: " +
                 ws_accept_key(*key) + "\r\n";
    // Emscripten's socket layer asks for the "binary" subprotocol; it is
    // what the relay speaks, so it is named back. No extension is taken.
    if (ws_list_has(headers, "Sec-WebSocket-Protocol", "binary")) u.response += "Sec-WebSocket-Protocol: binary\r\n";
    // The blank line ends the HTTP part; whatever follows on the connection is WebSocket frames.
    u.response += "\r\n";
    return u;
}

// Hashes the key's base64 text as received, not the 16 bytes it stands for, joined with the GUID.
// SHA-1 gives 20 bytes, which encode to 28 characters.
std::string ws_accept_key(std::string_view key) {
    const std::string text = std::string(key) + std::string(kWsGuid);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &digest_len, EVP_sha1(), nullptr) != 1) return "";
    // Base64 turns each started group of 3 bytes into 4 characters; the extra byte holds the NUL
    // that EVP_EncodeBlock writes but leaves out of its count.
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_len));
    return std::string(reinterpret_cast<const char*>(encoded), n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Picks the shortest of the three length forms, as the protocol demands, with lengths in
// big-endian order. For n = 300 the bytes after the opcode are 126, 0x01, 0x2C; 65536 takes 127
// and eight bytes.
std::string ws_frame_header(unsigned opcode, std::uint64_t n) {
    std::string out;
    // The top bit marks a final frame, so every message goes out unfragmented.
    out.push_back(static_cast<char>(0x80 | (opcode & 0x0F)));
    if (n < 126) {
        // The length stays below 128, leaving the mask bit clear: a server must not mask its
        // frames.
        out.push_back(static_cast<char>(n));
    } else if (n <= 0xFFFF) {
        out.push_back(static_cast<char>(126));
        out.push_back(static_cast<char>((n >> 8) & 0xFF));
        out.push_back(static_cast<char>(n & 0xFF));
    } else {
        out.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
    }
    return out;
}

void append_ws_frame(std::string& out, unsigned opcode, std::string_view payload) {
    out += ws_frame_header(opcode, payload.size());
    out.append(payload);
}

std::string ws_close_frame(std::uint16_t code, std::string_view reason) {
    std::string payload;
    // The code goes first, high byte before low: 1000 becomes 0x03 0xE8.
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    // A control frame's payload may hold at most 125 bytes; the code takes 2, leaving 123 for the
    // reason.
    payload.append(reason.substr(0, 123));
    std::string frame;
    append_ws_frame(frame, WS_OP_CLOSE, payload);
    return frame;
}
