// One shot in flight, fired by a fighter or a bot into the match's shot list.
// It moves in a straight line until it hits, leaves the arena or runs out of life.
#pragma once

#include <SDL2/SDL.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "combat/tuning.h"
#include "platform/geometry.h"

class PictureCache;

class Projectile {
public:
    // A shot at (x, y) heading along `angle` (radians) at `speed` pixels per frame.
    // `sprite` is not owned: it points at play images that outlive the match.
    Projectile(double x, double y, double angle, double speed, int radius, int damage, bool is_super = false,
               bool is_hyper = false, int owner_id = 0, SDL_Surface* sprite = nullptr);

    // One frame: move, age, and die at the end of life or outside the arena.
    void update();
    // The 2-D view.
    // `quality` is the graphics quality the super and hyper sprites are enlarged at;
    // with `pictures` the enlarged, turned art is kept there from frame to frame.
    void draw(SDL_Surface* surface, int quality = 2, PictureCache* pictures = nullptr) const;
    // Square hit box of side 2 * radius around the centre (fractions truncated).
    Rect get_rect() const;

    // Snapshot record: x, y (1 decimal), vx, vy (2 decimals), r, d, s, h, o, l.
    nlohmann::ordered_json to_dict() const;
    // A shot rebuilt from a snapshot record; nothing when "x", "y", "r" or "d"
    // is missing or any member has the wrong type. Never throws.
    static std::optional<Projectile> from_record(const nlohmann::json& d);

    double x, y;
    double vx, vy;
    int radius;
    int damage;
    bool is_super;
    bool is_hyper;
    int owner_id;  // pid of the fighter (0 or 1), or -1 for a bot shot
    SDL_Surface* sprite;
    int life = PROJ_LIFETIME;
    bool alive = true;
    bool is_cursor_hat = false;
    bool is_music_box = false;
};
