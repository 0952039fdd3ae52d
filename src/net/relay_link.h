// The game's side of inkclash-relay, for when the direct connection cannot be
// made: a host opens a room and gets its code, a guest joins by the code. Once
// the relay says the other player is there, the connection carries ordinary
// frames (send_msg / recv_msg) exactly as a direct connection does: the host
// treats it as a freshly accepted guest, the guest as its connection to the
// host. When the other player leaves, the relay closes it.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <string_view>

class TcpSocket;

// What opening or joining a room brought: a connected socket (read time-out
// NET_READ_TIMEOUT) or, when it is empty, the reason for the player.
struct RelayRoomLink {
    std::shared_ptr<TcpSocket> socket;
    std::string code;   // the room's code (as given back by the relay)
    std::string error;  // the relay's refusal or what failed on the way
    bool ok() const { return socket != nullptr; }
};

// What waiting for the guest brought.
enum class RelayWait { guest_joined, still_waiting, closed };

// Connects to the relay at `host`:`port` and opens a room; each step (the
// connection, the answer) waits at most `timeout_s` seconds.
RelayRoomLink relay_open_room(const std::string& host, int port, double timeout_s);

// Waits up to `seconds` for the relay's word that a guest joined. After
// guest_joined the guest's own frames follow on the socket; closed means the
// room is over (`error` says why).
RelayWait relay_wait_for_guest(TcpSocket& socket, double seconds, std::string& error);

// Connects to the relay and joins the room `code` (typed codes are
// tidied first: case and spaces do not matter). On success the host is there.
RelayRoomLink relay_join_room(const std::string& host, int port, std::string_view code, double timeout_s);

// Where the relay is, from its setting: "tcp://HOST:PORT", "HOST:PORT" or
// "HOST" (port 8768). False for "" and "off" (no relay) and for a setting
// that does not parse (a port outside 1-65535, a scheme other than tcp).
bool parse_relay_url(std::string_view url, std::string& host, int& port);

// Whether `text` could be a relay room code once tidied: six characters of
// the relay's alphabet (no 0, O, 1 or I).
bool looks_like_room_code(std::string_view text);

// The code a host tells its guest: the join code, with "-" and the relay
// room's code after it while one is open ("1KZ3W8-ABC234").
std::string join_code_with_room(const std::string& join_code, const std::string& room_code);

// The reason in a relay's {"relay":"error"} frame as shown to the player:
// printable ASCII of a sensible length (the relay is another machine and may
// not be ours), else "refused".
std::string relay_refusal(const nlohmann::json& message);

// A room code as typed, upper-cased with spaces and dashes taken out.
std::string tidy_room_code(std::string_view typed);
