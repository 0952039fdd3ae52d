// The messages of the party lobby and the drawing phase, as they are sent.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

nlohmann::json party_join_message(const std::string& name, const nlohmann::json& sprites);
nlohmann::json party_welcome_message(const std::string& name, const nlohmann::json& sprites, int mode);
nlohmann::json party_mode_message(int mode);
nlohmann::json party_start_message(int mode);
nlohmann::json sprites_message(const nlohmann::json& sprites, const std::string& name);
nlohmann::json ready_message();
nlohmann::json start_message(bool pvp);
