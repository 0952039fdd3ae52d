/*
 * Starts the relay and a NATS server as child processes for the tests and talks to the relay over
 * plain TCP sockets. A constructor launches its process and records pid and port; stop and the
 * destructor both end in stop_process, which clears the pid, so stopping twice does no harm.
 * Player sends and reads framed messages, and open_room uses one to obtain a room code. Trouble
 * shows as an empty string, false, an empty optional or an unset port, so tests have to check for
 * it.
 */
#include "relay_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "net/framing.h"

namespace relay_test {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the exit code, or 128 plus the signal number if a signal ended the process (SIGKILL, 9,
// gives 137). The result is -1 when there was nothing to stop or the process outlasted the wait
// and had to be killed.
int stop_process(pid_t& pid, int sig) {
    // Needed before kill, where 0 or -1 would address a whole group of processes instead of one.
    if (pid <= 0) return -1;
    kill(pid, sig);
    int status = 0;
    for (int i = 0; i < 200; ++i) {  // up to 10 s
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // Once reaped, the number may be given to another process, so it must not be signalled
            // again.
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    // May block without a limit, since SIGKILL cannot be caught; it also collects the dead child.
    waitpid(pid, &status, 0);
    pid = -1;
    return -1;
}

}  // namespace

RelayProcess::RelayProcess(std::vector<std::string> args) {
    // Port 0 lets the system pick a free port; the real one is read from the first line the relay
    // prints.
    std::vector<std::string> argv = {std::string(INKCLASH_BINARY_DIR) + "/inkclash-relay", "--host", "127.0.0.1",
                                     "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    const lobby_test::Spawned s = lobby_test::spawn_server(argv, dir_.file("relay.log"));
    if (s.pid <= 0) return;
    pid_ = s.pid;
    address_ = s.first_line;
    // "tcp://HOST:PORT" and maybe " ws://HOST:PORT/relay".
    auto port_of = [](const std::string& url) {
        const std::size_t scheme = url.find("://");
        const std::size_t colon = url.rfind(':');
        if (scheme == std::string::npos || colon == std::string::npos || colon < scheme + 3) return 0;
        // atoi stops at the first character that is no digit, so "9001/relay" gives 9001.
        return std::atoi(url.c_str() + colon + 1);
    };
    const std::size_t space = address_.find(' ');
    // With no space in the line, substr takes all of it.
    port_ = port_of(address_.substr(0, space));
    if (space != std::string::npos) ws_port_ = port_of(address_.substr(space + 1));
}

RelayProcess::~RelayProcess() { stop(); }

int RelayProcess::stop() { return stop_process(pid_, SIGTERM); }

// Gives the relay no chance to shut down in order, but still reaps it.
void RelayProcess::kill_now() { stop_process(pid_, SIGKILL); }

std::string RelayProcess::log() const {
    std::ifstream in(dir_.file("relay.log"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Searches the log from its beginning, so text written before the call matches at once.
bool RelayProcess::wait_for_log(const std::string& text, std::chrono::milliseconds limit) const {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        if (log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return log().find(text) != std::string::npos;
}

NatsServer::NatsServer() {
    const char* candidates[] = {"/usr/sbin/nats-server", "/usr/bin/nats-server"};
    std::string exe;
    for (const char* c : candidates) {
        // No break, so the later path wins if both exist.
        if (access(c, X_OK) == 0) exe = c;
    }
    if (exe.empty()) {
        why_ = "nats-server is not installed (Debian package nats-server)";
        return;
    }
    const int port = lobby_test::unused_port();
    std::vector<std::string> argv = {exe, "-a", "127.0.0.1", "-p", std::to_string(port), "-js", "-sd",
                                     dir_.file("js")};
    // nats-server says nothing on standard output, so it is started by hand
    // here rather than waiting for a first line.
    std::vector<char*> raw;
    // These pointers lead into the strings of argv, which must stay unchanged until exec. They are
    // gathered before the fork because allocating memory in the child is not allowed there.
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const std::string log = dir_.file("nats.log");
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDERR_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
        execv(raw[0], raw.data());
        // Reached if execv fails. _exit skips the exit handlers and buffers copied from the test
        // process.
        _exit(127);
    }
    if (pid < 0) {
        why_ = "cannot start nats-server";
        return;
    }
    pid_ = pid;
    // Up once its port takes connections.
    for (int i = 0; i < 200; ++i) {
        std::string error;
        if (tcp_connect("127.0.0.1", port, 1.0, error)) {
            // Set once a connection succeeds, so a server that never came up has no port.
            port_ = port;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    why_ = "nats-server did not come up";
    stop();
}

NatsServer::~NatsServer() { stop(); }

void NatsServer::stop() { stop_process(pid_, SIGTERM); }

Player::Player(int port) {
    std::string error;
    socket_ = tcp_connect("127.0.0.1", port, 5.0, error);
    if (socket_) {
        socket_->set_read_timeout(5.0);
        socket_->set_write_timeout(5.0);
    }
}

bool Player::send(const json& message) { return socket_ && send_msg(*socket_, message); }

bool Player::send_bytes(const std::string& bytes) { return socket_ && socket_->write_all(bytes.data(), bytes.size()); }

// Silence, a closed connection and an unreadable message all give an empty result. The timeout set
// here stays on the socket.
std::optional<json> Player::receive(double seconds) {
    if (!socket_) return std::nullopt;
    socket_->set_read_timeout(seconds);
    RecvResult r = recv_msg(*socket_);
    if (!r.is_message()) return std::nullopt;
    return std::move(r.message);
}

// Reads and drops whatever still arrives, so nothing can be received afterwards. The short timeout
// lets the loop look at its deadline; a player that never connected counts as closed.
bool Player::closed_within(double seconds) {
    if (!socket_) return true;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    socket_->set_read_timeout(0.1);
    char buf[65536];
    while (Clock::now() < until) {
        std::size_t got = 0;
        const TcpSocket::ReadStatus r = socket_->read_some(buf, sizeof buf, got);
        if (r == TcpSocket::ReadStatus::closed || r == TcpSocket::ReadStatus::error) return true;
    }
    return false;
}

std::string open_room(Player& host) {
    if (!host.send({{"relay", "open"}})) return "";
    const auto answer = host.receive();
    if (!answer || answer->value("relay", "") != "room") return "";
    return answer->value("room", "");
}

// Returns fewer than n bytes if the stream ends or a read times out. The limit applies to each
// read, not to the whole.
std::string read_exactly(TcpSocket& s, std::size_t n, double seconds) {
    s.set_read_timeout(seconds);
    std::string out(n, '\0');
    std::size_t have = 0;
    while (have < n) {
        std::size_t got = 0;
        if (s.read_some(out.data() + have, n - have, got) != TcpSocket::ReadStatus::data) break;
        have += got;
    }
    out.resize(have);
    return out;
}

bool make_test_certificate(const lobby_test::TempDir& dir) {
    return lobby_test::run_command(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=relay"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        dir.file("key.pem") + "' -out '" + dir.file("cert.pem") + "' 2>/dev/null");
}

// Here n is the size of the body, and the frame is 4 bytes longer. It must be at least 25, the 23
// bytes of head and 2 of tail; below that the unsigned subtraction wraps round.
std::string frame_of_body_size(std::size_t n) {
    const std::string head = R"({"type":"state","pad":")";
    const std::string tail = R"("})";
    std::string body = head + std::string(n - head.size() - tail.size(), 'x') + tail;
    std::string frame;
    // Highest byte first: a body of 1000000 bytes gets the prefix 00 0F 42 40.
    frame.push_back(static_cast<char>((n >> 24) & 0xFF));
    frame.push_back(static_cast<char>((n >> 16) & 0xFF));
    frame.push_back(static_cast<char>((n >> 8) & 0xFF));
    frame.push_back(static_cast<char>(n & 0xFF));
    return frame + body;
}

}  // namespace relay_test
