// A browser player's side of the relay for the tests: a WebSocket client on
// a real socket to 127.0.0.1 (plain, or TLS through OpenSSL) that writes its
// own frames byte by byte, so a test can also send what a browser never
// would (unmasked frames, text, oversized or broken messages).
#pragma once

#include <openssl/ssl.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace relay_test {

// An upgrade request for `path` with the headers a browser sends, the
// example key of RFC 6455 (answered by "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=").
std::string ws_browser_request(const std::string& path = "/relay", const std::string& extra_headers = "");

class WsPlayer {
public:
    struct Frame {
        unsigned opcode = 0;
        bool fin = false;
        bool masked = false;
        std::string payload;
    };

    // Connects (and with `tls` makes the TLS handshake); check connected().
    explicit WsPlayer(int port, bool tls = false);
    ~WsPlayer();
    WsPlayer(const WsPlayer&) = delete;
    WsPlayer& operator=(const WsPlayer&) = delete;

    bool connected() const { return connected_; }
    // Sends `request` and reads the answer's head (status line and headers,
    // up to the empty line); "" when none came.
    std::string handshake(const std::string& request);
    // The browser's handshake; true on "101".
    bool upgrade();

    bool send_raw(std::string_view bytes);
    // One frame as a client writes it (masked unless told otherwise).
    bool send_frame(unsigned opcode, std::string_view payload, bool fin = true, bool masked = true,
                    unsigned rsv_bits = 0);
    // A game message as one frame in one binary message.
    bool send(const nlohmann::json& message);

    // The next frame from the relay within `seconds`.
    std::optional<Frame> next_frame(double seconds = 5);
    // The next game frame carried by the relay's binary messages (a frame
    // may span messages); pings are answered. Absent on a time-out, a Close
    // (close_code() then says which) or a broken message.
    std::optional<nlohmann::json> receive(double seconds = 5);
    // Reads until the relay's Close frame: its code, or absent when none came.
    std::optional<std::uint16_t> wait_close(double seconds = 5);
    // Waits until the relay closes the TCP connection (true), dropping what comes.
    bool closed_within(double seconds);
    void shutdown_write();

    std::uint16_t close_code() const { return close_code_; }
    const std::string& close_reason() const { return close_reason_; }
    // Binary messages taken so far, and how many of them carried exactly
    // one whole game frame.
    int messages() const { return messages_; }
    int single_frame_messages() const { return single_frame_messages_; }

private:
    // Reads exactly `n` bytes by `until` (seconds on the steady clock).
    bool read_exact(char* into, std::size_t n, double until);
    long read_some(char* into, std::size_t n, double until);

    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
    std::string buffered_;  // read past the handshake's head
    std::string stream_;    // game bytes from binary messages, not yet a whole frame
    std::uint16_t close_code_ = 0;
    std::string close_reason_;
    int messages_ = 0;
    int single_frame_messages_ = 0;
};

}  // namespace relay_test
