// The lobby endpoint's actions: checks every request (nothing from a client is
// trusted), applies it to the store and builds the JSON answer. Knows nothing
// of HTTP transport; the program wires it to the web server.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lobby_limits.h"
#include "lobby_store.h"

struct LobbyReply {
    int status = 200;
    nlohmann::ordered_json body;
};

class LobbyService {
public:
    LobbyService(LobbyStore& store, const LobbyLimits& limits) : store_(store), limits_(limits) {}

    // method "GET" or "POST"; query holds the URL's keys ("action", "serial",
    // ...); client is the caller's address_key(). A store that cannot be
    // reached just now makes a 503 answer.
    LobbyReply handle(const std::string& method, const std::multimap<std::string, std::string>& query,
                      const std::string& body, const std::string& client);

private:
    LobbyReply dispatch(const std::string& method, const std::multimap<std::string, std::string>& query,
                        const std::string& body, const std::string& client);
    LobbyReply leaderboard();
    LobbyReply get_dust(const std::multimap<std::string, std::string>& query);
    LobbyReply fetch_profile(const std::multimap<std::string, std::string>& query);
    LobbyReply submit_score(const nlohmann::json& body, const std::string& client);
    LobbyReply add_dust(const nlohmann::json& body, const std::string& client);
    LobbyReply buy_item(const nlohmann::json& body);
    LobbyReply sync_profile(const nlohmann::json& body, const std::string& client);
    LobbyReply register_host(const nlohmann::json& body);

    std::optional<std::string> name_of(const nlohmann::json& body) const;
    // False when storing would bring the client one new serial too many.
    bool may_store(const std::string& serial, const std::string& client);

    LobbyStore& store_;
    const LobbyLimits limits_;
};

// An {"ok": false, "error": text} answer with the given status.
LobbyReply lobby_error(int status, const std::string& text);

// The answer while the store cannot be reached (status 503).
LobbyReply lobby_unavailable();
