// The lobby endpoint's actions: checks every request (nothing from a client is
// trusted), applies it to the store and builds the JSON answer. Knows nothing
// of HTTP transport; the program wires it to the web server.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "lobby_store.h"

struct LobbyReply {
    int status = 200;
    nlohmann::ordered_json body;
};

class LobbyService {
public:
    explicit LobbyService(LobbyStore& store) : store_(store) {}

    // method "GET" or "POST"; query holds the URL's keys ("action", "serial", ...).
    LobbyReply handle(const std::string& method, const std::multimap<std::string, std::string>& query,
                      const std::string& body);

private:
    LobbyReply leaderboard();
    LobbyReply get_dust(const std::multimap<std::string, std::string>& query);
    LobbyReply fetch_profile(const std::multimap<std::string, std::string>& query);
    LobbyReply submit_score(const nlohmann::json& body);
    LobbyReply add_dust(const nlohmann::json& body);
    LobbyReply buy_item(const nlohmann::json& body);
    LobbyReply sync_profile(const nlohmann::json& body);
    LobbyReply register_host(const nlohmann::json& body);

    LobbyStore& store_;
};

// An {"ok": false, "error": text} answer with the given status.
LobbyReply lobby_error(int status, const std::string& text);
