// Fighter scripts: one behaviour block chosen per trigger, carried by the
// fighter into matches. The catalogue and the default map; the stored form is
// the store's (storage/stored_scripts.h).
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Trigger name -> block name. A missing trigger, or a block without an effect, does nothing.
using ActiveScripts = std::map<std::string, std::string>;

// Triggers, in editor order.
inline constexpr std::string_view TRIGGER_ON_SHOOT = "ON SHOOT";
inline constexpr std::string_view TRIGGER_ON_HIT = "ON HIT";
inline constexpr std::string_view TRIGGER_ON_KILL = "ON KILL";
inline constexpr std::string_view TRIGGER_ALWAYS = "ALWAYS";
inline constexpr std::array<std::string_view, 4> SCRIPT_TRIGGERS{TRIGGER_ON_SHOOT, TRIGGER_ON_HIT, TRIGGER_ON_KILL,
                                                                 TRIGGER_ALWAYS};

// "No block".
inline constexpr std::string_view BLOCK_NONE = "NONE";
// The five blocks that act in a match.
inline constexpr std::string_view BLOCK_TRIPLE_SHOT = "TRIPLE SHOT";
inline constexpr std::string_view BLOCK_PAINT_TRAIL = "PAINT TRAIL";
inline constexpr std::string_view BLOCK_PANIC_EXPLODE = "PANIC EXPLODE";
inline constexpr std::string_view BLOCK_ORBIT_SHIELD = "ORBIT SHIELD";
inline constexpr std::string_view BLOCK_HEAL_WAVE = "HEAL WAVE";

// The blocks offered for one trigger, in catalogue order.
struct TriggerBlocks {
    std::string_view trigger;
    std::vector<std::string_view> blocks;
};
// Every trigger with its blocks, in editor order.
const std::vector<TriggerBlocks>& script_catalogue();
// The blocks offered for `trigger` (empty for an unknown trigger).
const std::vector<std::string_view>& blocks_for_trigger(std::string_view trigger);

// The one-line description of a block that has no combat effect ("" for others).
std::string_view block_description(std::string_view block);

// "ON SHOOT", "ON HIT" and "ALWAYS" set to "NONE".
ActiveScripts default_scripts();

// The block chosen for `trigger`, or "NONE" when the map lacks the trigger.
std::string_view script_block(const ActiveScripts& scripts, std::string_view trigger);

