// A preset's stored content: the JSON text in the "data_json" column. Each art
// slot's picture as base64 PNG text under the slot's name, then "scripts", the
// map from trigger to block name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct PresetData {
    // Slot name -> base64 PNG text; a slot may be missing.
    std::map<std::string, std::string> images;
    // Trigger -> block name, in stored order; absent when the data has none.
    std::optional<std::vector<std::pair<std::string, std::string>>> scripts;
};

// The JSON text: slot keys in slot order, then "scripts" (always written; an
// empty object when there are none), ", " and ": " separators, non-ASCII escaped.
std::string preset_data_to_json(const PresetData& data);

// Parses stored text. Absent when the text is not a JSON object. Slot values
// that are not text (null included) and script entries whose block is not text
// are left out; "scripts" that is not an object counts as missing.
std::optional<PresetData> parse_preset_data(std::string_view json_text);

// Scripts of a map in the order the script editor shows the triggers ("ON
// SHOOT", "ON HIT", "ON KILL", "ALWAYS"), then any other keys in map order.
std::vector<std::pair<std::string, std::string>> scripts_in_trigger_order(const std::map<std::string, std::string>& scripts);
