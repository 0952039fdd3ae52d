/*
 * Converts a preset between its in-memory form and its JSON text, and lists a script map in
 * display order. Writing and parsing both walk the fixed list of art slot names, so a key outside
 * that list is neither stored nor read back as a picture.
 */
#include "storage/preset_data.h"

#include <nlohmann/json.hpp>

#include <array>

#include "storage/json_text.h"
#include "storage/art_slots.h"
#include "storage/stored_scripts.h"

std::string preset_data_to_json(const PresetData& data) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (std::string_view slot : ART_SLOT_NAMES) {
        auto it = data.images.find(std::string(slot));
        if (it != data.images.end()) j[std::string(slot)] = it->second;
    }
    nlohmann::ordered_json scripts = nlohmann::ordered_json::object();
    if (data.scripts) {
        for (const auto& [trigger, block] : *data.scripts) scripts[trigger] = block;
    }
    // Data without scripts is written as an empty object, so parsing it again gives a present but
    // empty list rather than an absent one.
    j["scripts"] = std::move(scripts);
    return json_text(j);
}

std::optional<PresetData> parse_preset_data(std::string_view json_text) {
    // With exceptions turned off, broken text comes back as a discarded value, which the next
    // check turns into an absent result.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(json_text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    PresetData data;
    for (std::string_view slot : ART_SLOT_NAMES) {
        auto it = j.find(std::string(slot));
        if (it != j.end() && it->is_string()) data.images[std::string(slot)] = it->get<std::string>();
    }
    auto sc = j.find("scripts");
    if (sc != j.end() && sc->is_object()) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (auto it = sc->begin(); it != sc->end(); ++it) {
            if (it.value().is_string()) entries.emplace_back(it.key(), it.value().get<std::string>());
        }
        data.scripts = std::move(entries);
    }
    return data;
}

std::vector<std::pair<std::string, std::string>> scripts_in_trigger_order(const std::map<std::string, std::string>& scripts) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::string_view t : STORED_SCRIPT_TRIGGERS) {
        auto it = scripts.find(std::string(t));
        if (it != scripts.end()) out.emplace_back(it->first, it->second);
    }
    // Keys outside the trigger list follow at the end, so no script is dropped.
    for (const auto& [k, v] : scripts) {
        bool known = false;
        for (std::string_view t : STORED_SCRIPT_TRIGGERS) known = known || k == t;
        if (!known) out.emplace_back(k, v);
    }
    return out;
}
