// The Scripts tab of the drawing studio: one behaviour block per trigger,
// chosen by clicking the trigger's action box, which steps through the blocks
// offered for that trigger. Free functions over the studio's scripts map.
#pragma once

#include <SDL2/SDL.h>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "combat/fighter_scripts.h"
#include "platform/geometry.h"

class ProfileDB;

// Whether `key` is one of the four triggers.
bool is_script_trigger(std::string_view key);

// Whether Art Pass level `ap_lv` has opened the fighter scripts: every block
// opens at once, with the Scripts tab.
bool scripts_unlocked(int ap_lv);
// What a player at `ap_lv` takes from a preset's scripts: its entries for the
// four triggers once scripts are open, nothing before (a locked player would
// carry blocks into matches that the studio never let them choose).
ActiveScripts unlocked_preset_scripts(const ActiveScripts& preset_scripts, int ap_lv);

// The four triggers, each set to "NONE": the map the studio starts from.
ActiveScripts empty_script_map();

// The block a click on `trigger`'s action box chooses after `current`: the next
// one in the trigger's list, wrapping to "NONE". A block the list does not hold
// (from an old store, a preset or a trade) is followed by "NONE" too.
std::string next_script_block(std::string_view trigger, std::string_view current);

// Copies each member of `entries` whose name is one of the four triggers and
// whose value is text into `scripts`; everything else is left out.
void copy_script_entries(ActiveScripts& scripts, const nlohmann::json& entries);

// The outcome of reading a profile's stored scripts.
enum class StoredScripts { missing, read, read_failed };
// Copies the stored map of profile `pid` into `scripts`, read by the store's
// one rule (trigger members with text values only). A missing row, or text
// that is not a JSON object, leaves `scripts` as it is; so does a failed read,
// which is reported on standard output.
StoredScripts load_stored_scripts(ProfileDB& db, int pid, ActiveScripts& scripts);

// Draws the Scripts panel with its top-left at the studio frame's corner and
// returns the action box of each trigger, keyed by trigger name.
std::map<std::string, Rect> draw_script_editor(SDL_Surface* surface, int fx, int fy, const ActiveScripts& scripts);

// The action box of trigger row `i` (0 to 3) for a frame at (fx, fy).
Rect script_action_rect(int fx, int fy, int i);
