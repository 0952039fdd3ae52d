// The developer console's listener: a loopback TCP port where developer tools
// send one JSON command per connection. Commands wait in a queue until the
// frame loop applies them. It listens only when the INKCLASH_DEV_CONSOLE
// setting is "1", because it has no login: any local program could use it.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace devconsole {

inline constexpr int _ADMIN_PORT = 47291;
// A line longer than this without a line feed ends the connection unread.
inline constexpr size_t MAX_COMMAND_BYTES = 64 * 1024;

// The longest "name" kept (the virtual pad's axis and button names are short).
inline constexpr size_t MAX_COMMAND_NAME = 32;

// One command as received: "cmd" ("" when missing), the whole-number value
// (missing, or not a number or numeric text, gives 0; fractions truncate),
// and for the virtual gamepad commands "name" (text, "" when missing or too
// long) and "pad" (a whole number like the value).
struct AdminCommand {
    std::string cmd;
    long long value = 0;
    std::string name;
    long long pad = 0;
};

// Thread-safe first-in-first-out queue of commands.
class AdminCommandQueue {
public:
    void put(AdminCommand c);
    std::optional<AdminCommand> take();  // never waits
    size_t size() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<AdminCommand> items_;
};

// Filled by the listener, emptied by the frame loop.
AdminCommandQueue& _admin_cmd_queue();
// Set once the listener is bound and listening.
inline std::atomic<bool> _admin_sock_running{false};

// What the listener makes of one connection's bytes: the command to queue,
// or absent (no reply, nothing queued). `reply` receives the reply line.
std::optional<AdminCommand> parse_admin_request(std::string_view raw, bool* is_ping, std::string* reply);

// Binds 127.0.0.1:port (0 picks a free port) and starts the listener thread.
// Returns the bound port, or 0 when binding failed (the game runs without a console).
int start_admin_listener(int port);
// Starts the console on its fixed port when the setting allows it.
// Returns whether it is listening.
bool _start_admin_server();

}  // namespace devconsole
