// A computer-controlled enemy: the standard bot chases and shoots, the bomber
// runs at the nearest fighter and explodes, the doctor keeps away from danger
// and heals wounded bots. Killed bots come back at the arena's edge.
#pragma once

#include <SDL2/SDL.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "combat/bot_threat.h"
#include "combat/tuning.h"
#include "platform/geometry.h"

class Particle;
class PlayerState;
class Projectile;

class Bot {
public:
    // The kind follows `bid` mod 4 unless given (1 bomber, 3 doctor, else standard);
    // an empty name becomes "Bot 3", "Bomber Guy 2", "Doctor 4"... The art
    // pointers are not owned (world-opponent art kept by the match).
    Bot(double x, double y, int bid = 0, SDL_Surface* d_char = nullptr, SDL_Surface* d_proj = nullptr,
        std::string name = "", std::optional<std::string> bot_type = std::nullopt);

    // One frame. `targets` are the fighters it may pursue; `projs` the shot list
    // (read by doctors, fed by standard bots, handed to fighters an explosion
    // hits); `all_bots` the list this bot lives in (doctors heal from it);
    // `particles` receives explosion and healing bursts.
    void update(const std::vector<PlayerState*>& targets, std::vector<Projectile>* projs = nullptr,
                std::vector<Bot>* all_bots = nullptr, std::vector<Particle>* particles = nullptr);
    // Subtracts d; at 0 or below the bot dies and starts its respawn wait.
    void take_damage(double d);
    // Back to life on a random spot 60 pixels inside the arena edge, at least
    // `spawn_clearance` from every fighter of `keep_clear`, with the health,
    // speed and weapons of `threat` at full HP.
    void respawn(const std::vector<PlayerState*>& keep_clear = {});

    // Square hit box of side 48 around the centre (fractions truncated).
    Rect get_rect() const;
    // The 2-D view, only while alive. A doctor's healing beam needs the bot
    // list its target index refers to.
    void draw(SDL_Surface* surface, const std::vector<Bot>* all_bots = nullptr) const;

    // Snapshot record: x, y (1 decimal), hp (unrounded), a, ft, bid, bt.
    nlohmann::ordered_json to_dict() const;
    // Applies a record; returns false and changes nothing when "x", "y", "hp",
    // "a" or "ft" is missing or any member has the wrong type. "bt" replaces
    // the kind only when present. Never throws.
    bool from_dict(const nlohmann::json& d);

    bool is_standard() const { return bot_type == BOT_STANDARD; }
    bool is_bomber() const { return bot_type == BOT_BOMBER; }
    bool is_doctor() const { return bot_type == BOT_DOCTOR; }

    double x, y;
    int size = BOT_SIZE;
    double speed = BOT_SPEED;
    double hp = BOT_MAX_HP;
    double max_hp = BOT_MAX_HP;
    int ftick = 0;
    int bid;
    bool alive = true;
    int shoot_cd;
    int resp = 0;
    double wa;
    int wt;
    Color color;
    SDL_Surface* d_char;
    SDL_Surface* d_proj;
    std::string bot_type;
    std::string name;
    int stun_timer = 0;
    int repel_timer = 0;
    double vx = 0.0, vy = 0.0;
    // Index into the bot list of the wounded bot a doctor heals; -1 for none.
    int healing_target = -1;
    // Frames it still attacks nobody (the solo match's safe start): a standard
    // bot neither fires nor counts down to its shot, a bomber does not run at
    // anyone and so cannot explode. Counts down with every update.
    int calm_timer = 0;
    // Distance it keeps from every live fighter when it comes back (0: any spot).
    double spawn_clearance = 0.0;
    // How long it waits when killed and what it comes back with; the solo match
    // raises it with the match level, the networked match keeps the base.
    BotThreat threat;
    // The shot interval and damages of its current life (the base until it
    // first comes back).
    BotThreat life;

private:
    void wander(double fraction);
    void clamp_to_arena();
    void move_along(double angle, double dist);
};
