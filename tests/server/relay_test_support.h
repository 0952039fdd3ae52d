// Helpers for the relay tests: the real inkclash-relay program on a free
// loopback port, a real nats-server (JetStream on, data in a temporary folder)
// and a player's plain connection speaking the peers' frames.
#pragma once

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/lobby_test_support.h"
#include "platform/socket_layer.h"

namespace relay_test {

// The real inkclash-relay on 127.0.0.1 with --port 0 and `args`.
class RelayProcess {
public:
    explicit RelayProcess(std::vector<std::string> args = {});
    ~RelayProcess();
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    // The WebSocket port (with --ws-port), else 0.
    int ws_port() const { return ws_port_; }
    // The first line it printed (tcp://127.0.0.1:PORT or tls://..., then
    // with --ws-port a space and ws://127.0.0.1:PORT/relay or wss://...).
    const std::string& address() const { return address_; }
    // SIGTERM and a wait: the exit status, -1 when it did not stop in time.
    int stop();
    // SIGKILL: gone at once, as in a crash.
    void kill_now();
    std::string log() const;
    // Waits until the log holds `text`.
    bool wait_for_log(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    lobby_test::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    int ws_port_ = 0;
    std::string address_;
};

// A real nats-server with JetStream on 127.0.0.1 and a free port.
class NatsServer {
public:
    NatsServer();
    ~NatsServer();
    NatsServer(const NatsServer&) = delete;
    NatsServer& operator=(const NatsServer&) = delete;

    // False (with why()) when nats-server is missing or did not come up.
    bool started() const { return port_ > 0; }
    const std::string& why() const { return why_; }
    std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_); }
    void stop();

private:
    lobby_test::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string why_;
};

// A player's connection to the relay through the game's own sockets.
class Player {
public:
    // Connects to the relay on loopback (check connected()).
    explicit Player(int port);

    bool connected() const { return socket_ != nullptr; }
    bool send(const nlohmann::json& message);
    bool send_bytes(const std::string& bytes);
    // The next frame within `seconds`; absent on a time-out or a closed link.
    std::optional<nlohmann::json> receive(double seconds = 5);
    // Waits until the relay closes the connection (true) or `seconds` pass,
    // dropping whatever frames still come.
    bool closed_within(double seconds);
    TcpSocket& socket() { return *socket_; }

private:
    std::shared_ptr<TcpSocket> socket_;
};

// Opens a room as `host` and returns its code ("" when refused).
std::string open_room(Player& host);
// A frame whose body is exactly `n` bytes of JSON ({"type":"state","pad":"xxx..."}).
std::string frame_of_body_size(std::size_t n);
// Reads exactly `n` raw bytes (fewer when the connection ends first).
std::string read_exactly(TcpSocket& s, std::size_t n, double seconds = 10);
// Writes a self-signed certificate for 127.0.0.1 as cert.pem and key.pem in `dir`.
bool make_test_certificate(const lobby_test::TempDir& dir);

}  // namespace relay_test
