#include "devconsole/admin_commands.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>

#include "combat/player_state.h"
#include "combat/progression.h"
#include "devconsole/admin_console.h"
#include "online/lobby_client.h"
#include "storage/profile_db.h"

namespace devconsole {

namespace {
// Values arrive as any whole number; keep sums inside int range.
int clamp_int(long long v) {
    return static_cast<int>(std::clamp<long long>(v, -2000000000LL, 2000000000LL));
}

// `base` moved by `delta`, stopping at the ends of long long: a console value
// may be anything up to them.
long long console_moved(long long base, long long delta) {
    constexpr long long most = std::numeric_limits<long long>::max();
    constexpr long long least = std::numeric_limits<long long>::min();
    if (delta > 0 && base > most - delta) return most;
    if (delta < 0 && base < least - delta) return least;
    return base + delta;
}

// The same moved back by `delta`.
long long console_moved_back(long long base, long long delta) {
    constexpr long long least = std::numeric_limits<long long>::min();
    if (delta == least) return console_moved(console_moved(base, 1), std::numeric_limits<long long>::max());
    return console_moved(base, -delta);
}

// The virtual pad a command names by its "pad" (0 = the oldest), or null.
VirtualGamepad* named_pad(const AdminTargets& t, long long which) {
    if (!t.virtual_pads || which < 0 || which >= static_cast<long long>(t.virtual_pads->size())) return nullptr;
    return (*t.virtual_pads)[static_cast<size_t>(which)].get();
}

// The virtual gamepad commands: plug a pad in or out, move a stick, press a
// button. Returns whether `c` was one of them.
bool apply_pad_command(const AdminCommand& c, const AdminTargets& t) {
    if (c.cmd == "pad_attach") {
        if (!t.virtual_pads || t.virtual_pads->size() >= MAX_VIRTUAL_PADS) return true;
        auto pad = std::make_unique<VirtualGamepad>();
        if (pad->ok()) {
            t.virtual_pads->push_back(std::move(pad));
        } else {
            std::printf("[Inkclash] No virtual gamepad: %s\n", pad->error().c_str());
        }
        return true;
    }
    if (c.cmd == "pad_detach") {
        if (named_pad(t, c.pad)) t.virtual_pads->erase(t.virtual_pads->begin() + static_cast<std::ptrdiff_t>(c.pad));
        return true;
    }
    if (c.cmd == "pad_axis") {
        if (VirtualGamepad* pad = named_pad(t, c.pad)) pad->set_axis(c.name, c.value);
        return true;
    }
    if (c.cmd == "pad_button") {
        if (VirtualGamepad* pad = named_pad(t, c.pad)) pad->set_button(c.name, c.value != 0);
        return true;
    }
    return false;
}

}  // namespace

std::pair<int, int> _process_admin_commands(std::pair<int, int> ap_state, const AdminTargets& t) {
    PlayerState* player = t.player;
    ProfileDB* db = t.db;
    const std::optional<int>& pid = t.pid;
    const std::optional<std::string>& game_serial = t.game_serial;
    auto [level, xp] = ap_state;
    bool changed = false;

    while (std::optional<AdminCommand> c = _admin_cmd_queue().take()) {
        const std::string& cmd = c->cmd;
        const long long value = c->value;
        if (cmd == "ap_level_add") {
            // Kept within 1..30 also for negative values, so the Art Pass maths stays valid.
            level = clamp_int(std::clamp<long long>(console_moved(level, value), 1, ARTPASS_MAX_LEVEL));
            changed = true;
        } else if (cmd == "ap_level_sub") {
            level = clamp_int(std::clamp<long long>(console_moved_back(level, value), 1, ARTPASS_MAX_LEVEL));
            changed = true;
        } else if (cmd == "match_level_add") {
            if (!player) continue;
            player->level = std::min(MAX_LEVEL, player->level + 1);
            player->max_hp = PLAYER_MAX_HP + (player->level - 1) * 15;
            player->hp = player->max_hp;
            if (player->level >= 5) player->super_unlocked = true;
        } else if (cmd == "heal") {
            if (player) player->hp = player->max_hp;
        } else if (cmd == "god_mode") {
            if (player) player->god_mode = !player->god_mode;
        } else if (cmd == "freeze_enemies") {
            if (t.enemies_frozen) *t.enemies_frozen = !*t.enemies_frozen;
        } else if (cmd == "add_kills") {
            if (player) player->kills = clamp_int(console_moved(player->kills, value));
        } else if (cmd == "full_super") {
            if (player) player->super_charge = SUPER_CHARGE_MAX;
        } else if (cmd == "full_hyper") {
            if (player) player->hyper_charge = HYPER_CHARGE_MAX;
        } else if (cmd == "unlock_all") {
            level = ARTPASS_MAX_LEVEL;
            changed = true;
        } else if (cmd == "reset_ap") {
            level = 1;
            xp = 0;
            changed = true;
        } else if (cmd == "add_ai_try") {
            if (t.ai_preset_tries) *t.ai_preset_tries += 1;
        } else if (apply_pad_command(*c, t)) {
            continue;
        } else if (cmd == "add_dust") {
            if (!db || !pid) continue;
            // A balance that cannot be read is not taken for 0 and written back.
            std::optional<DustState> d = db->get_dust(*pid);
            if (!d) continue;
            db->set_dust(*pid, d->dust + static_cast<double>(value));  // lists stay as stored
            if (game_serial && !game_serial->empty() && t.answers) {
                award_dust_async(t.answers, *game_serial, static_cast<double>(value));
            }
        }
        // Any other command is dropped.
    }

    if (!changed) return ap_state;
    if (player) player->ap_lv = level;
    return {level, xp};
}

}  // namespace devconsole
