/*
 * Holds the fixed tables of triggers and the blocks each one accepts, and answers lookups in them
 * and in a fighter's own choices. A lookup that finds nothing gives an empty list, an empty text
 * or BLOCK_NONE, so callers need no error path.
 */
#include "combat/fighter_scripts.h"

// Built on the first call and kept until the program ends, so references into it stay valid. Each
// trigger's list starts with "NONE".
const std::vector<TriggerBlocks>& script_catalogue() {
    static const std::vector<TriggerBlocks> catalogue{
        {TRIGGER_ON_SHOOT,
         {"NONE", "TRIPLE SHOT", "PAINT TRAIL", "BOOMERANG", "SPREAD SHOT", "HOMING SHOT", "GHOST SHOT",
          "BOUNCY SHOT"}},
        {TRIGGER_ON_HIT, {"NONE", "PANIC EXPLODE", "HEAL ON HIT", "STUN PULSE", "LIFE STEAL", "TELEPORT"}},
        {TRIGGER_ON_KILL, {"NONE", "SPEED BOOST", "RAGE MODE", "CLONE SELF", "EXPLODE KILL"}},
        {TRIGGER_ALWAYS,
         {"NONE", "ORBIT SHIELD", "HEAL WAVE", "SPEED AURA", "GHOST MODE", "ELECTRIC FIELD", "SIZE PULSE",
          "MAGNET PULL"}},
    };
    return catalogue;
}

const std::vector<std::string_view>& blocks_for_trigger(std::string_view trigger) {
    // The result is a reference, so an unknown trigger needs an empty list that outlives the call.
    static const std::vector<std::string_view> none;
    for (const TriggerBlocks& t : script_catalogue()) {
        if (t.trigger == trigger) return t.blocks;
    }
    return none;
}

std::string_view block_description(std::string_view block) {
    static const std::map<std::string_view, std::string_view> descriptions{
        {"BOOMERANG", "Shot returns to you after 40 frames"},
        {"SPREAD SHOT", "Fire 5 bullets in a wide fan"},
        {"HOMING SHOT", "Bullets seek the nearest enemy"},
        {"GHOST SHOT", "Invisible projectile, 1.5 damage"},
        {"BOUNCY SHOT", "Bullet bounces off arena walls"},
        {"HEAL ON HIT", "Gain 5 HP every time you're hit"},
        {"STUN PULSE", "Slow nearby enemies for 1.5 sec"},
        {"LIFE STEAL", "Steal 3 HP from attacker on hit"},
        {"TELEPORT", "Blink to a random arena spot on hit"},
        {"SPEED BOOST", "Move 40% faster for 3 seconds"},
        {"RAGE MODE", "Double damage for 4 seconds"},
        {"CLONE SELF", "Spawn a fighting clone for 5 sec"},
        {"EXPLODE KILL", "Explode on kill, damaging nearby"},
        {"SPEED AURA", "Permanently 25% faster movement"},
        {"GHOST MODE", "Semi-transparent, 30% less damage"},
        {"ELECTRIC FIELD", "Zap nearby enemies every 2 sec"},
        {"SIZE PULSE", "Pulse larger/smaller, area damage"},
        {"MAGNET PULL", "Pull enemy projectiles away from you"},
    };
    // Some catalogue blocks have no entry, "TRIPLE SHOT" and "HEAL WAVE" among them, and give an
    // empty text just as an unknown name does.
    auto it = descriptions.find(block);
    return it == descriptions.end() ? std::string_view{} : it->second;
}

// The on-kill trigger gets no entry here; script_block reads a missing trigger as BLOCK_NONE, so
// it still counts as unset.
ActiveScripts default_scripts() {
    return ActiveScripts{
        {std::string(TRIGGER_ON_SHOOT), std::string(BLOCK_NONE)},
        {std::string(TRIGGER_ON_HIT), std::string(BLOCK_NONE)},
        {std::string(TRIGGER_ALWAYS), std::string(BLOCK_NONE)},
    };
}

// The returned view points into the string held by scripts, so it is valid only while that map and
// its entry stay unchanged; do not keep one taken from a temporary map.
std::string_view script_block(const ActiveScripts& scripts, std::string_view trigger) {
    auto it = scripts.find(std::string(trigger));
    return it == scripts.end() ? BLOCK_NONE : std::string_view(it->second);
}
