// JSON text in the form every stored JSON value of the game uses: ", " between
// elements, ": " after member names, characters outside ASCII escaped as \uXXXX,
// members in the order they were added.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

std::string json_text(const nlohmann::ordered_json& value);
