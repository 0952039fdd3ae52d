// The HTTP face of inkclash-lobby: the one endpoint /lobby (GET and POST)
// handed to the lobby's actions, each request first counted against its
// client address, and every refusal the web server makes answered in the
// endpoint's JSON form. One log line per request goes to standard error.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

#include "address_limiter.h"
#include "lobby_service.h"

// Installs every handler on `routes`; bodies above `max_body` bytes are
// refused. `service` and `addresses` must outlive the server.
void install_lobby_routes(httplib::Server& routes, LobbyService& service, AddressLimiter& addresses,
                          size_t max_body);

// The time now as the log lines show it ("2027-01-04T08:00:00Z").
std::string utc_now_text();
