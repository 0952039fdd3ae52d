/*
 * Implements a small blocking WebSocket client, plain or over TLS, that can also send frames a
 * real browser never would. Every read goes through read_some(), which first hands out the bytes
 * that handshake() received after the HTTP head. next_frame() builds WebSocket frames on top of
 * it, and receive() joins their payloads into one stream from which it cuts the length-prefixed
 * game messages. A handshake has to come before any frame. Reads take a deadline on the steady
 * clock, so a relay that stays silent makes a test fail instead of hanging.
 */
#include "ws_player.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

#include "net/framing.h"

namespace relay_test {

using nlohmann::json;

namespace {

// Reads the big-endian length in front of a game frame: 00 00 03 E9 gives 1001. The caller must
// have at least 4 bytes. Widening before the shift keeps a first byte of 0x80 or more from
// overflowing an int.
std::size_t ws_test_prefix_length(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
}

// Seconds on a clock that never jumps, so changing the system time does not move a deadline.
double ws_test_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Each line in `extra_headers` must bring its own line break, as only the closing blank line is
// added after them. The key is the sample from RFC 6455, whose accept value is known.
std::string ws_browser_request(const std::string& path, const std::string& extra_headers) {
    return "GET " + path +
           " HTTP/1.1\r\n"
           "Host: 127.0.0.1\r\n"
           "Connection: Upgrade\r\n"
           "Upgrade: websocket\r\n"
           "Origin: http://127.0.0.1:8080\r\n"
           "Sec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
           extra_headers + "\r\n";
}

// Any failure returns early with connected_ still false; what was opened until then stays in the
// members for the destructor to release.
WsPlayer::WsPlayer(int port, bool tls) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    int one = 1;
    // Small frames go out at once and are not held back to be joined with later ones.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (tls) {
        // The test's certificate is its own; only the connection matters here.
        timeval five{5, 0};
        // Keeps SSL_connect() from waiting forever on a silent server. It stays in force for later
        // SSL_read() calls, which may block when only a part of a TLS record has arrived.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (!ctx_) return;
        ssl_ = SSL_new(ctx_);
        if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1 || SSL_connect(ssl_) != 1) return;
    }
    connected_ = true;
}

// SSL_set_fd() leaves the descriptor to its owner, so it is closed here even with TLS.
WsPlayer::~WsPlayer() {
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
}

// Loops because one call may take only a part of the bytes. False means that the connection
// failed, perhaps with some bytes already sent.
bool WsPlayer::send_raw(std::string_view bytes) {
    if (!connected_) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (ssl_) {
            const int r = SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done));
            if (r <= 0) return false;
            done += static_cast<std::size_t>(r);
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
            // would end the test program.
            const ssize_t r = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (r < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += static_cast<std::size_t>(r);
        }
    }
    return true;
}

// Gives the number of bytes read, 0 when the connection is closed or broken, and -1 when `until`
// has passed. closed_within() depends on the difference between the last two.
long WsPlayer::read_some(char* into, std::size_t n, double until) {
    if (!buffered_.empty()) {
        const std::size_t k = std::min(n, buffered_.size());
        std::memcpy(into, buffered_.data(), k);
        buffered_.erase(0, k);
        return static_cast<long>(k);
    }
    for (;;) {
        // Bytes that OpenSSL has already decrypted are invisible to poll(), which could wait for
        // the whole time although data is ready.
        if (!(ssl_ && SSL_pending(ssl_) > 0)) {
            const double left = until - ws_test_now();
            if (left <= 0) return -1;
            pollfd p{fd_, POLLIN, 0};
            // The added millisecond rounds up: with 0.4 ms left the timeout would be 0, and the
            // loop would spin until the deadline.
            const int r = ::poll(&p, 1, static_cast<int>(left * 1000) + 1);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return -1;
        }
        if (ssl_) {
            const int r = SSL_read(ssl_, into, static_cast<int>(n));
            if (r > 0) return r;
            const int e = SSL_get_error(ssl_, r);
            // No application data is complete yet, so it goes back to poll() and to the check of
            // the deadline.
            if (e == SSL_ERROR_WANT_READ) continue;
            return 0;  // closed or broken: no more bytes
        }
        const ssize_t r = ::recv(fd_, into, n, 0);
        if (r < 0 && errno == EINTR) continue;
        return r < 0 ? 0 : static_cast<long>(r);
    }
}

// On false, the bytes already read are gone, so frames can no longer be parsed from this
// connection.
bool WsPlayer::read_exact(char* into, std::size_t n, double until) {
    std::size_t have = 0;
    while (have < n) {
        const long r = read_some(into + have, n - have, until);
        if (r <= 0) return false;
        have += static_cast<std::size_t>(r);
    }
    return true;
}

// Returns the head with its blank line, or whatever had arrived when the connection ended or 5
// seconds passed.
std::string WsPlayer::handshake(const std::string& request) {
    if (!send_raw(request)) return "";
    const double until = ws_test_now() + 5;
    std::string head;
    char buf[4096];
    for (;;) {
        // Searches the whole text each time, so a blank line split between two reads is found.
        const std::size_t end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
            // Frames may arrive together with the head; they are kept here for read_some().
            buffered_ = head.substr(end + 4);
            return head.substr(0, end + 4);
        }
        const long r = read_some(buf, sizeof buf, until);
        if (r <= 0) return head;
        head.append(buf, static_cast<std::size_t>(r));
    }
}

bool WsPlayer::upgrade() { return handshake(ws_browser_request()).rfind("HTTP/1.1 101 ", 0) == 0; }

// Checks nothing on purpose, so that callers can send broken frames.
bool WsPlayer::send_frame(unsigned opcode, std::string_view payload, bool fin, bool masked, unsigned rsv_bits) {
    std::string f;
    // FIN, the three reserved bits and the opcode: a final binary frame starts with 0x82, and with
    // rsv_bits 4 it is 0xC2.
    f.push_back(static_cast<char>((fin ? 0x80 : 0) | ((rsv_bits & 7) << 4) | (opcode & 0x0F)));
    const std::uint64_t n = payload.size();
    const char mask_bit = masked ? static_cast<char>(0x80) : 0;
    // The shortest form that fits: 125 is held in the byte itself, 1004 becomes 126 and then 03
    // EC, and anything above 65535 becomes 127 and eight bytes.
    if (n < 126) {
        f.push_back(static_cast<char>(mask_bit | static_cast<char>(n)));
    } else if (n <= 0xFFFF) {
        f.push_back(static_cast<char>(mask_bit | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xFF));
    } else {
        f.push_back(static_cast<char>(mask_bit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<char>((n >> shift) & 0xFF));
    }
    if (!masked) return send_raw(f + std::string(payload));
    // One generator for each thread, so sending from several threads shares no state; each frame
    // gets a new mask.
    static thread_local std::mt19937 random_bits{std::random_device{}()};
    unsigned char mask[4];
    for (unsigned char& m : mask) m = static_cast<unsigned char>(random_bits());
    f.append(reinterpret_cast<const char*>(mask), 4);
    const std::size_t at = f.size();
    f.append(payload);
    for (std::size_t i = 0; i < payload.size(); ++i) f[at + i] = static_cast<char>(f[at + i] ^ mask[i & 3]);
    return send_raw(f);
}

bool WsPlayer::send(const json& message) { return send_frame(0x2, encode_frame(message)); }

// Returns any frame as it came, control frames and fragments included. It answers no ping.
std::optional<WsPlayer::Frame> WsPlayer::next_frame(double seconds) {
    const double until = ws_test_now() + seconds;
    unsigned char head[2];
    if (!read_exact(reinterpret_cast<char*>(head), 2, until)) return std::nullopt;
    Frame f;
    f.fin = (head[0] & 0x80) != 0;
    f.opcode = head[0] & 0x0F;
    f.masked = (head[1] & 0x80) != 0;
    std::uint64_t n = head[1] & 0x7F;
    if (n == 126 || n == 127) {
        unsigned char ext[8];
        const std::size_t k = n == 126 ? 2 : 8;
        if (!read_exact(reinterpret_cast<char*>(ext), k, until)) return std::nullopt;
        n = 0;
        for (std::size_t i = 0; i < k; ++i) n = (n << 8) | ext[i];
    }
    // Tested before the resize, so a wrong length cannot ask for a huge block of memory.
    if (n > (64u << 20)) return std::nullopt;  // no relay sends that much at once
    unsigned char mask[4] = {0, 0, 0, 0};
    if (f.masked && !read_exact(reinterpret_cast<char*>(mask), 4, until)) return std::nullopt;
    f.payload.resize(static_cast<std::size_t>(n));
    // A frame whose head came in time gets 10 more seconds for its payload.
    if (!read_exact(f.payload.data(), f.payload.size(), until + 10)) return std::nullopt;
    // The mask stays zero for an unmasked frame, so the XOR changes nothing.
    for (std::size_t i = 0; i < f.payload.size(); ++i) f.payload[i] = static_cast<char>(f.payload[i] ^ mask[i & 3]);
    // Keeps code and reason for later. A Close without a code leaves the old values in place.
    if (f.opcode == 0x8 && f.payload.size() >= 2) {
        close_code_ = static_cast<std::uint16_t>((static_cast<unsigned char>(f.payload[0]) << 8) |
                                                 static_cast<unsigned char>(f.payload[1]));
        close_reason_ = f.payload.substr(2);
    }
    return f;
}

std::optional<json> WsPlayer::receive(double seconds) {
    const double until = ws_test_now() + seconds;
    for (;;) {
        // Looked at before the deadline, so a game frame that came together with an earlier one is
        // returned without reading the socket.
        if (stream_.size() >= 4) {
            const std::size_t body = ws_test_prefix_length(stream_);
            if (stream_.size() >= 4 + body) {
                json j = json::parse(stream_.substr(4, body), nullptr, false);
                // Removed before the check, so a body that is not JSON does not block the frames
                // behind it.
                stream_.erase(0, 4 + body);
                if (j.is_discarded()) return std::nullopt;
                return j;
            }
        }
        const double left = until - ws_test_now();
        if (left <= 0) return std::nullopt;
        auto f = next_frame(left);
        // A Close is used up here: a wait_close() after it would look for another one.
        if (!f || f->opcode == 0x8 || f->masked) return std::nullopt;
        if (f->opcode == 0x9) {
            send_frame(0xA, f->payload);
            continue;
        }
        if (f->opcode != 0x2 && f->opcode != 0x0) continue;
        ++messages_;
        // Counts only a final frame that holds exactly one game frame and starts with nothing left
        // over in stream_.
        if (f->fin && f->payload.size() >= 4) {
            const std::size_t body = ws_test_prefix_length(f->payload);
            if (f->payload.size() == 4 + body && stream_.empty()) ++single_frame_messages_;
        }
        stream_ += f->payload;
    }
}

// Drops all other frames until the Close. 1005 stands for a Close without a code, as the standard
// has it.
std::optional<std::uint16_t> WsPlayer::wait_close(double seconds) {
    const double until = ws_test_now() + seconds;
    while (ws_test_now() < until) {
        auto f = next_frame(until - ws_test_now());
        if (!f) return std::nullopt;
        if (f->opcode == 0x8) return f->payload.size() >= 2 ? std::optional<std::uint16_t>(close_code_) : 1005;
    }
    return std::nullopt;
}

// Reads and throws away data until the stream ends. A -1 from read_some() only means that nothing
// came in this tenth of a second; a connection that was never made counts as closed.
bool WsPlayer::closed_within(double seconds) {
    if (!connected_) return true;
    const double until = ws_test_now() + seconds;
    char buf[65536];
    while (ws_test_now() < until) {
        const long r = read_some(buf, sizeof buf, std::min(until, ws_test_now() + 0.1));
        if (r == 0) return true;
    }
    return false;
}

// Ends only the sending side, so the relay's answers can still be read.
void WsPlayer::shutdown_write() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

}  // namespace relay_test
