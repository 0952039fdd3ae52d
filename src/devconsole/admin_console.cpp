#include "devconsole/admin_console.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "online/game_version.h"
#include "platform/background.h"
#include "platform/settings.h"

namespace devconsole {

void AdminCommandQueue::put(AdminCommand c) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(c));
}

std::optional<AdminCommand> AdminCommandQueue::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return std::nullopt;
    AdminCommand c = std::move(items_.front());
    items_.pop_front();
    return c;
}

size_t AdminCommandQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
}

void AdminCommandQueue::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
}

AdminCommandQueue& _admin_cmd_queue() {
    static AdminCommandQueue q;
    return q;
}

namespace {

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const size_t n = (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 0;
        if (n == 0 || i + n >= s.size()) return false;  // bad lead byte or cut short
        uint32_t cp = n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 0x2) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::string_view strip(std::string_view s) {
    const char* ws = " \t\r\n\f\v";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// A number or numeric text as a whole number, truncated toward zero; anything else is 0.
long long to_whole(const nlohmann::json& v) {
    double d = 0;
    if (v.is_number()) {
        d = v.get<double>();
        if (v.is_number_integer()) return v.is_number_unsigned() ? static_cast<long long>(std::min<uint64_t>(v.get<uint64_t>(), std::numeric_limits<long long>::max())) : v.get<long long>();
    } else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        std::string_view t = strip(s);
        if (t.empty()) return 0;
        std::string tmp(t);
        char* end = nullptr;
        d = std::strtod(tmp.c_str(), &end);
        if (end != tmp.c_str() + tmp.size()) return 0;
    } else {
        return 0;
    }
    if (!std::isfinite(d)) return 0;
    const double lim = 9.0e18;
    return static_cast<long long>(std::trunc(std::clamp(d, -lim, lim)));
}

void send_all(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

// Reads one command line: until the data ends with a line feed or the peer
// closes. Each wait is at most 2 seconds and the whole read at most 5, so a
// client trickling bytes cannot hold the listener. Returns false when the
// connection should be closed unread (too long, or nothing usable).
bool read_command(int fd, std::string& out) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(5);
    char buf[4096];
    while (out.empty() || out.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 2000)));
        if (r <= 0) return false;  // time-out or error
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0) return false;
        if (n == 0) break;  // peer closed: use what arrived
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > MAX_COMMAND_BYTES) return false;
    }
    return !out.empty();
}

void serve_connection(int fd) {
    std::string raw;
    if (read_command(fd, raw)) {
        bool ping = false;
        std::string reply;
        std::optional<AdminCommand> cmd = parse_admin_request(raw, &ping, &reply);
        if (ping) {
            send_all(fd, reply);
        } else if (cmd) {
            _admin_cmd_queue().put(std::move(*cmd));
            send_all(fd, reply);
        }
    }
    ::close(fd);
}

void _admin_socket_server(int listen_fd) {
    _admin_sock_running = true;
    while (_admin_sock_running) {
        pollfd p{listen_fd, POLLIN, 0};
        int r = ::poll(&p, 1, 1000);  // a time-out just repeats the loop
        if (r <= 0) continue;
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve_connection(fd);
    }
    ::close(listen_fd);
}

}  // namespace

std::optional<AdminCommand> parse_admin_request(std::string_view raw, bool* is_ping, std::string* reply) {
    if (is_ping) *is_ping = false;
    if (!valid_utf8(raw)) return std::nullopt;
    std::string_view text = strip(raw);
    nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;

    AdminCommand c;
    auto cmd = doc.find("cmd");
    if (cmd != doc.end() && cmd->is_string()) c.cmd = cmd->get<std::string>();
    auto value = doc.find("value");
    if (value != doc.end()) c.value = to_whole(*value);

    if (c.cmd == "ping") {
        if (is_ping) *is_ping = true;
        // The reply keeps the spacing developer tools already parse.
        if (reply) *reply = std::string("{\"ok\": true, \"version\": ") + nlohmann::json(GAME_VERSION).dump() + "}\n";
        return std::nullopt;
    }
    if (reply) *reply = "{\"ok\": true}\n";
    return c;
}

int start_admin_listener(int port) {
    // Close-on-exec: a program the game launches must not inherit the console.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never any other address
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 5) != 0) {
        ::close(fd);
        return 0;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int bound = ntohs(addr.sin_port);
    if (!start_background_task("_admin_socket_server", [fd] { _admin_socket_server(fd); })) {
        ::close(fd);
        return 0;
    }
    return bound;
}

bool _start_admin_server() {
    if (!settings::dev_console_enabled()) return false;
    return start_admin_listener(_ADMIN_PORT) != 0;
}

}  // namespace devconsole
