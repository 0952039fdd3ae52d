// The HTTP face of inkclash-pubsub: reading a topic (GET /{topic}/json) and
// publishing to it (POST /{topic}) on a TopicStore, each request first counted
// against its client address; every other path or method is refused. Every
// answer allows pages of any origin to read it, and OPTIONS on a topic's
// path answers a browser's preflight.
#pragma once

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>

#include "address_limiter.h"
#include "topic_store.h"

// Installs every handler (and the answers to refused requests) on `routes`.
// `publishes` counts publish requests per address, `reads` every other
// request; `unix_now` is the clock the board is kept on. All of them must
// outlive the server.
void install_pubsub_routes(httplib::Server& routes, TopicStore& board, AddressLimiter& publishes,
                           AddressLimiter& reads, std::function<long long()> unix_now);

// The "since" of a read in seconds: digits, optionally followed by "s" or
// "m". Absent when it is anything else. Huge values are cut to a bound far
// beyond any kept message.
std::optional<long long> parse_since_seconds(const std::string& text);
