// The machine's own LAN address, as other machines on the home network see it.
#pragma once

#include <string>

// The IPv4 address of the interface that would carry traffic to the
// local-address probe (nothing is sent), or "127.0.0.1" on any error.
std::string get_local_ip();
