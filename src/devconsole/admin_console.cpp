/*
 * Takes developer commands from a loopback socket and hands them to the frame loop through a
 * locked queue. A background task accepts one connection at a time, reads one JSON object from it,
 * parses it and queues the result. A ping is answered at once and never reaches the queue.
 * _process_admin_commands takes the queued commands on its own thread, so nothing here touches
 * game state directly.
 */
#include "devconsole/admin_console.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "online/game_version.h"
#include "platform/background.h"
#include "platform/settings.h"
#include "platform/socket_layer.h"

namespace devconsole {

void AdminCommandQueue::put(AdminCommand c) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(c));
}

// The empty check and the pop share one lock, so callers need no size() check first; nullopt is
// what ends the drain loop in _process_admin_commands.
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

// A function-local static is built on first use, and C++ makes that safe when the listener and the
// frame loop arrive together.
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
        // Here n is the number of continuation bytes the lead byte announces: 0xC3 >> 5 is 6, so 1
        // follows. A stray continuation byte gives 0.
        const size_t n = (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 0;
        if (n == 0 || i + n >= s.size()) return false;  // bad lead byte or cut short
        // The mask drops the length bits of the lead byte, then each continuation byte adds six:
        // C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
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
        // Integers skip the double, which is exact only up to 2^53; unsigned values too large for
        // long long are capped at its maximum.
        if (v.is_number_integer()) return v.is_number_unsigned() ? static_cast<long long>(std::min<uint64_t>(v.get<uint64_t>(), std::numeric_limits<long long>::max())) : v.get<long long>();
    } else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        std::string_view t = strip(s);
        if (t.empty()) return 0;
        std::string tmp(t);
        char* end = nullptr;
        d = std::strtod(tmp.c_str(), &end);
        // The whole text must be numeric: "12.9" becomes 12, but "12abc" becomes 0.
        if (end != tmp.c_str() + tmp.size()) return 0;
    } else {
        return 0;
    }
    if (!std::isfinite(d)) return 0;
    // Just under 2^63 (about 9.22e18), so the cast below cannot overflow.
    const double lim = 9.0e18;
    return static_cast<long long>(std::trunc(std::clamp(d, -lim, lim)));
}

// Reads one command line: until the data ends with a line feed or the peer
// closes. Each wait is at most 2 seconds and the whole read at most 5, so a
// client trickling bytes cannot hold the listener. Returns false when the
// connection should be closed unread (too long, or nothing usable).
bool read_command(TcpSocket& conn, std::string& out) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(5);
    char buf[4096];
    // Only the last byte received is tested, so a line feed in the middle of the data does not end
    // the read.
    while (out.empty() || out.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return false;
        const double wait_s = static_cast<double>(std::min<long long>(left, 2000)) / 1000.0;
        if (!TcpSocket::wait_readable({&conn}, wait_s)[0]) return false;  // time-out
        std::size_t got = 0;
        const TcpSocket::ReadStatus st = conn.read_now(buf, sizeof buf, got);
        if (st == TcpSocket::ReadStatus::closed) break;  // peer closed: use what arrived
        if (st != TcpSocket::ReadStatus::data) return false;
        out.append(buf, got);
        // Checked after appending, so out can exceed the limit by up to one buffer before the read
        // is refused.
        if (out.size() > MAX_COMMAND_BYTES) return false;
    }
    return !out.empty();
}

void serve_connection(TcpSocket& conn) {
    conn.set_write_timeout(2.0);
    std::string raw;
    if (read_command(conn, raw)) {
        bool ping = false;
        std::string reply;
        std::optional<AdminCommand> cmd = parse_admin_request(raw, &ping, &reply);
        if (ping) {
            conn.write_all(reply.data(), reply.size());
        } else if (cmd) {
            // Queued before the reply is written, so an ok means the command was accepted, not
            // that it has been applied. Input that fails to parse gets no reply.
            _admin_cmd_queue().put(std::move(*cmd));
            conn.write_all(reply.data(), reply.size());
        }
    }
}

void _admin_socket_server(const std::shared_ptr<TcpSocket>& listener) {
    _admin_sock_running = true;
    // The flag is looked at again after each accept attempt or served connection, so clearing it
    // takes effect only then.
    while (_admin_sock_running) {
        std::shared_ptr<TcpSocket> conn;
        // A time-out just repeats the loop.
        if (listener->accept_within(1.0, conn) != TcpSocket::AcceptStatus::accepted || !conn) continue;
        serve_connection(*conn);
    }
}

}  // namespace

// Returns nullopt both for a ping and for unusable input, so the caller has to look at is_ping to
// tell them apart.
std::optional<AdminCommand> parse_admin_request(std::string_view raw, bool* is_ping, std::string* reply) {
    if (is_ping) *is_ping = false;
    if (!valid_utf8(raw)) return std::nullopt;
    std::string_view text = strip(raw);
    // The final false turns off exceptions: a syntax error yields a discarded value, tested next.
    nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;

    AdminCommand c;
    auto cmd = doc.find("cmd");
    if (cmd != doc.end() && cmd->is_string()) c.cmd = cmd->get<std::string>();
    auto value = doc.find("value");
    if (value != doc.end()) c.value = to_whole(*value);
    auto name = doc.find("name");
    // A name that is too long is ignored, not fatal: the command still goes through with its
    // default name.
    if (name != doc.end() && name->is_string() && name->get_ref<const std::string&>().size() <= MAX_COMMAND_NAME) {
        c.name = name->get<std::string>();
    }
    auto pad = doc.find("pad");
    if (pad != doc.end()) c.pad = to_whole(*pad);

    if (c.cmd == "ping") {
        if (is_ping) *is_ping = true;
        // The reply keeps the spacing developer tools already parse.
        if (reply) *reply = std::string("{\"ok\": true, \"version\": ") + nlohmann::json(GAME_VERSION).dump() + "}\n";
        return std::nullopt;
    }
    // Command words are not checked here; an unknown one is also acknowledged, and
    // _process_admin_commands drops it later.
    if (reply) *reply = "{\"ok\": true}\n";
    return c;
}

int start_admin_listener(int port) {
    std::string error;
    // Loopback only: never any other address.
    std::shared_ptr<TcpSocket> listener = tcp_listen(port, 5, error, true);
    if (!listener) return 0;
    const int bound = listener->local_port();
    // The lambda holds its own reference to the listener, keeping the socket alive after this
    // function returns.
    if (bound == 0 || !start_background_task("_admin_socket_server", [listener] { _admin_socket_server(listener); })) {
        return 0;
    }
    return bound;
}

// False covers both a console switched off in the settings and a listener that could not start.
bool _start_admin_server() {
    if (!settings::dev_console_enabled()) return false;
    return start_admin_listener(_ADMIN_PORT) != 0;
}

}  // namespace devconsole
