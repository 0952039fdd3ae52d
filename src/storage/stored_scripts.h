// The stored form of a profile's active scripts: the JSON object kept in the
// profile's "active_scripts" setting, trigger name -> block name. One reading
// rule for every reader (profile load and the studio alike).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The four triggers, in the order the script editor shows them and the stored
// text lists them.
inline constexpr std::array<std::string_view, 4> STORED_SCRIPT_TRIGGERS{"ON SHOOT", "ON HIT", "ON KILL", "ALWAYS"};

// The map in stored text: a JSON object whose members are the four triggers
// with text values. Absent when the text is not a JSON object. Members under
// any other name, and members whose value is not text, are left out: no
// reader could use them.
std::optional<std::map<std::string, std::string>> parse_stored_scripts(std::string_view text);

// The text stored for a map: the triggers in editor order, then any other
// members, with ", " and ": " separators and non-ASCII escaped.
std::string stored_scripts_text(const std::map<std::string, std::string>& scripts);
