// Every bound the lobby server puts on what one caller can do. The lobby
// protocol has no login, so these are all that stands between one client and
// everyone else; each is a command-line option of inkclash-lobby.
#pragma once

#include <cstddef>

struct LobbyLimits {
    // Vorivo Duvu awards per game serial: a bucket of this many units,
    // refilled at this many units per second.
    double award_bucket = 200;
    double award_refill = 0.5;
    // Requests per client address: a bucket of this many, refilled per second.
    double address_burst = 200;
    double address_refill = 50;
    // Serials the server has never stored, per client address and hour.
    int new_serials_per_hour = 20;
    // Profile names: characters per name, names per serial on the leaderboard.
    int name_chars = 20;
    int names_per_serial = 8;
    // Connections: a request arrives whole within this many seconds; an idle
    // keep-alive connection is closed after this many seconds or requests.
    double request_timeout = 5;
    double idle_timeout = 5;
    int keepalive_requests = 100;
    // Open connections in all and per client address; more are closed at once.
    int max_connections = 256;
    int max_connections_per_address = 128;
    // Largest request body, in bytes.
    size_t max_body_bytes = 2u * 1024 * 1024;
};
