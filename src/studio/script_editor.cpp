/*
 * Holds the rules for choosing one behaviour block per trigger and draws the panel where this is
 * done. The functions share no state: they work on the scripts map the caller passes in, which
 * starts from empty_script_map and may then be overlaid by stored or copied entries.
 * draw_script_editor returns the boxes to test clicks against, and next_script_block gives both
 * the hint it prints and the block that follows a click.
 */
#include "studio/script_editor.h"

#include <algorithm>

#include "combat/progression.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "render/palette.h"
#include "storage/profile_db.h"

bool is_script_trigger(std::string_view key) {
    return std::find(SCRIPT_TRIGGERS.begin(), SCRIPT_TRIGGERS.end(), key) != SCRIPT_TRIGGERS.end();
}

bool scripts_unlocked(int ap_lv) { return ap_lv >= AP_LEVEL_ACCESSORY_PET_SCRIPTS; }

ActiveScripts unlocked_preset_scripts(const ActiveScripts& preset_scripts, int ap_lv) {
    // Stays empty for a locked player. Otherwise it holds just the triggers the preset names;
    // absent ones are not filled with BLOCK_NONE.
    ActiveScripts taken;
    if (!scripts_unlocked(ap_lv)) return taken;
    for (const auto& [trigger, block] : preset_scripts) {
        if (is_script_trigger(trigger)) taken[trigger] = block;
    }
    return taken;
}

ActiveScripts empty_script_map() {
    ActiveScripts m;
    for (std::string_view t : SCRIPT_TRIGGERS) m[std::string(t)] = std::string(BLOCK_NONE);
    return m;
}

std::string next_script_block(std::string_view trigger, std::string_view current) {
    const auto& blocks = blocks_for_trigger(trigger);
    // Must precede the rest: front() and the remainder by size() are both undefined on an empty
    // list.
    if (blocks.empty()) return std::string(BLOCK_NONE);
    auto it = std::find(blocks.begin(), blocks.end(), current);
    if (it == blocks.end()) return std::string(blocks.front());
    const size_t pos = static_cast<size_t>(it - blocks.begin());
    // The remainder wraps the last block to the first: in a list of three, position 2 leads to 3 %
    // 3 = 0.
    return std::string(blocks[(pos + 1) % blocks.size()]);
}

void copy_script_entries(ActiveScripts& scripts, const nlohmann::json& entries) {
    if (!entries.is_object()) return;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // The type test has to come before get, which throws on a value that is not text. Triggers
        // missing from the entries keep their block.
        if (is_script_trigger(it.key()) && it.value().is_string()) scripts[it.key()] = it.value().get<std::string>();
    }
}

StoredScripts load_stored_scripts(ProfileDB& db, int pid, ActiveScripts& scripts) {
    RowRead<std::map<std::string, std::string>> stored = db.read_active_scripts(pid);
    // Tested before the row, so that a failed read is not mistaken for a profile with nothing
    // stored.
    if (stored.failed) return StoredScripts::read_failed;
    if (!stored.row) return StoredScripts::missing;
    // Overlays the map instead of replacing it: triggers without a stored entry keep what they
    // had.
    for (const auto& [trigger, block] : *stored.row) scripts[trigger] = block;
    return StoredScripts::read;
}

// Rows are 80 pixels apart: with fy = 100, row 2 starts at 100 + 55 + 160 = 315.
Rect script_action_rect(int fx, int fy, int i) { return Rect{fx + 150, fy + 55 + 80 * i, 140, 36}; }

std::map<std::string, Rect> draw_script_editor(SDL_Surface* surface, int fx, int fy, const ActiveScripts& scripts) {
    // Room for all four rows and the hints to their right.
    const Rect panel{fx, fy, 520, 55 + 80 * (static_cast<int>(SCRIPT_TRIGGERS.size()) - 1) + 36 + 14};
    draw_rect(surface, COL_WHITE, panel, 0, 12);
    draw_rect(surface, COL_MID_GRAY, panel, 2, 12);
    draw_text(surface, "Script Blocks Assembler", TextStyle{16, true}, COL_NEAR_BLACK, fx + 20, fy + 15);

    const TextStyle box_style{12, true};
    const TextStyle hint_style{11, false, true};
    std::map<std::string, Rect> rects;
    for (int i = 0; i < static_cast<int>(SCRIPT_TRIGGERS.size()); ++i) {
        const std::string trigger(SCRIPT_TRIGGERS[static_cast<size_t>(i)]);
        // The same formula as in script_action_rect; the two must change together or the trigger
        // and its action box drift apart.
        const int y = fy + 55 + 80 * i;
        const Rect tbox{fx + 20, y, 110, 36};
        draw_rect(surface, COL_ORANGE, tbox, 0, 8);
        draw_text_centered_x(surface, trigger, box_style, COL_WHITE, tbox.centerx(), tbox.centery() - 6);
        draw_line(surface, COL_MID_GRAY, Vec2{double(tbox.right()), double(tbox.centery())},
                  Vec2{double(tbox.right() + 20), double(tbox.centery())}, 3);

        auto it = scripts.find(trigger);
        // A trigger absent from the map is shown as BLOCK_NONE, and its hint is worked out from
        // that too.
        const std::string block = it == scripts.end() ? std::string(BLOCK_NONE) : it->second;
        const bool none = block == BLOCK_NONE;
        const Rect abox = script_action_rect(fx, fy, i);
        draw_rect(surface, none ? COL_LIGHT_GRAY : COL_GREEN, abox, 0, 8);
        draw_text_centered_x(surface, block, box_style, none ? COL_GRAY : COL_WHITE, abox.centerx(), abox.centery() - 6);
        rects[trigger] = abox;

        draw_text(surface, "Click to cycle (Next: " + next_script_block(trigger, block) + ")", hint_style, COL_GRAY,
                  abox.right() + 10, abox.centery() - 6);
    }
    return rects;
}
