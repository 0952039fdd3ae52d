// One human-controlled fighter: position, health, match level and XP, super and
// hyper charge, drawn art, scripts, equipped items and short-lived buffs. The
// solo match and the host simulate it; the guest only mirrors snapshots into it.
#pragma once

#include <SDL2/SDL.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "combat/fighter_scripts.h"
#include "combat/tuning.h"
#include "platform/geometry.h"

class Bot;
class Projectile;

class PlayerState {
public:
    // The art pointers are not owned: they point at play images (or a peer's
    // images) that the match keeps alive for as long as the fighter exists.
    // Without scripts (or with an empty map) the fighter gets the default map.
    PlayerState(double x, double y, int pid = 0, SDL_Surface* d_char = nullptr, SDL_Surface* d_proj = nullptr,
                SDL_Surface* d_super = nullptr, SDL_Surface* d_hyper = nullptr, int ap_lv = 1,
                SDL_Surface* d_accessory = nullptr, SDL_Surface* d_pet = nullptr,
                std::optional<ActiveScripts> active_scripts = std::nullopt);

    // Damage of a normal shot: 12 at level 1, +3 a level.
    int proj_dmg() const { return PLAYER_BASE_DMG + (level - 1) * 3; }
    // Radius of a normal shot: 8 at level 1, +1 a level.
    int proj_r() const { return PROJ_BASE_RADIUS + (level - 1); }

    // One simulation step: move, tick timers, fire into `projs` and run the
    // fighter's own script effects. `bots` are the cursor hat's possible targets.
    void apply_input(double dx, double dy, double facing, bool shoot, bool do_super, bool do_hyper,
                     std::vector<Projectile>& projs, const std::vector<Bot>* bots = nullptr);
    // The pet's step toward its place behind the fighter (part of apply_input;
    // the guest, which never steps its fighters, runs it every frame).
    void step_pet();
    // Adds match XP, taking as many levels as it covers (ignored at MAX_LEVEL).
    void gain_xp(int amt);
    // One of this fighter's shots hit a bot: charges the super and hyper bars.
    void on_hit();
    // Takes damage unless shielded or in god mode. With a shot list, a fighter
    // that survives with "PANIC EXPLODE" answers with a ring of eight shots.
    void take_damage(int d, std::vector<Projectile>* projs = nullptr);

    // Square hit box of side `size` around the centre (fractions truncated).
    Rect get_rect() const;
    // Centre of the "ORBIT SHIELD" orb: 36 pixels out at angle ftick * 0.08.
    Vec2 orbit_orb_pos() const;
    // The 2-D view (the match draws only live fighters).
    void draw(SDL_Surface* surface) const;

    // Snapshot record (x, y, hp, mhp, lv, xp, xpn, sc, su, hc, st, f, ft, a, k, pid, nm).
    nlohmann::ordered_json to_dict() const;
    // Applies a record. A record missing any of "x" .. "k", holding a member of
    // the wrong type or impossible values (level outside 1..MAX_LEVEL,
    // non-positive max HP or XP step) is ignored whole: returns false and
    // changes nothing. "pid" is never applied; a missing "nm" clears the name,
    // and a name no player could type keeps only its printable start. A pose
    // other than the three reads as idle; positions past MAX_RECORD_COORD are
    // refused.
    bool from_dict(const nlohmann::json& d);

    double x, y;
    int pid;
    int size = PLAYER_SIZE;
    double speed = PLAYER_SPEED;
    int hp = PLAYER_MAX_HP;
    int max_hp = PLAYER_MAX_HP;
    std::string state{IDLE};
    double facing = 0.0;
    int ftick = 0;
    SDL_Surface* d_char;
    SDL_Surface* d_proj;
    SDL_Surface* d_super;
    SDL_Surface* d_hyper;
    int ap_lv;
    int level = 1;
    int xp = 0;
    int xp_next = XP_BASE_NEXT;
    double super_charge = 0.0;
    bool super_unlocked = false;
    double hyper_charge = 0.0;
    int shoot_cd = 0;
    int atk_timer = 0;
    bool alive = true;
    int kills = 0;
    bool god_mode = false;
    std::string name;
    SDL_Surface* d_accessory;
    SDL_Surface* d_pet;
    ActiveScripts active_scripts;
    double pet_x, pet_y;
    double pet_bob = 0.0;
    std::vector<std::string> active_items;
    int cursor_hat_cd = 0;
    int music_box_cd = 0;
    int level_up_occurred = 0;
    int speed_buff_timer = 0;
    int shield_buff_timer = 0;
    std::string popup_msg;
    int popup_msg_timer = 0;
};
