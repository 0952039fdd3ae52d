// Every bound of inkclash-relay in one place, each one a command-line option.
#pragma once

#include <cstddef>

#include "net/framing.h"

struct RelayLimits {
    int max_connections = 1024;             // open connections in all
    int max_connections_per_address = 16;  // open connections from one address
    int rooms_per_address = 4;              // rooms one address holds open as host
    int max_rooms = 4096;                   // rooms open at once in this process
    std::size_t frame_bytes = MAX_MESSAGE_BYTES;  // largest frame body, as the peers take
    double room_bytes_per_second = 1'000'000;     // each way of a room...
    double room_burst_bytes = 4'000'000;          // ...with a bucket this large
    double idle_seconds = 600;     // a room with no frame either way this long closes
    double hello_seconds = 10;     // a new connection says what it wants within this
    std::size_t queued_bytes = 4u * 1024 * 1024;  // waiting for a slow reader; beyond it, dropped
    double write_seconds = 15;     // a reader that takes nothing this long is dropped
    double hello_burst = 20;       // open/join requests per address: a bucket of this many...
    double hello_refill = 1;       // ...refilled at this many a second
};
