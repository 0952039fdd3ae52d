/*
 * Translates between stored JSON text and the trigger-to-block map; reading drops what is not a
 * known trigger with text, writing keeps everything in the map.
 */
#include "storage/stored_scripts.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "storage/json_text.h"
#include "storage/preset_data.h"

std::optional<std::map<std::string, std::string>> parse_stored_scripts(std::string_view text) {
    nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    // Malformed text parses to a discarded value, which is not an object either, so this one test
    // refuses both.
    if (!j.is_object()) return std::nullopt;
    std::map<std::string, std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const bool trigger =
            std::find(STORED_SCRIPT_TRIGGERS.begin(), STORED_SCRIPT_TRIGGERS.end(), it.key()) != STORED_SCRIPT_TRIGGERS.end();
        if (trigger && it.value().is_string()) out[it.key()] = it.value().get<std::string>();
    }
    return out;
}

std::string stored_scripts_text(const std::map<std::string, std::string>& scripts) {
    // The ordered type keeps insertion order; the plain one would sort the keys and put ALWAYS
    // first.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [trigger, block] : scripts_in_trigger_order(scripts)) j[trigger] = block;
    return json_text(j);
}
