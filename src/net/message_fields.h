// Reading fields of a received message. Messages come from another machine,
// so a field that is missing or of the wrong kind reads as the given default.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// The message's "type", or absent when the message is not a map or its type is not text.
std::optional<std::string> message_type(const nlohmann::json& msg);

// Field `key` of `msg` when it is text, else `fallback`.
std::string field_text(const nlohmann::json& msg, std::string_view key, std::string_view fallback);
// Field `key` when it is a name a player could have typed (see
// screen_text::is_valid_name: 1 to 20 printable characters of UTF-8), else
// `fallback`. Names from the other player pass through here before they are
// kept or shown.
std::string field_name(const nlohmann::json& msg, std::string_view key, std::string_view fallback);
// Field `key` when it is a number (whole or fractional), else `fallback`.
double field_number(const nlohmann::json& msg, std::string_view key, double fallback);
// Field `key` when it is a whole number that fits, else `fallback`.
long long field_int(const nlohmann::json& msg, std::string_view key, long long fallback);
// Field `key` when it is true or false, else `fallback`.
bool field_flag(const nlohmann::json& msg, std::string_view key, bool fallback);
// Field `key` when it is a map, else an empty map.
nlohmann::json field_map(const nlohmann::json& msg, std::string_view key);
