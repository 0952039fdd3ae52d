// A pick-up lying in the arena: cherry (health), speed, power (super charge)
// or shield (invulnerability). The match loop spawns, collects and applies it.
#pragma once

#include <SDL2/SDL.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "platform/geometry.h"

class Candy {
public:
    // Without a kind, one of CANDY_TYPES is chosen with equal chance.
    Candy(double x, double y, std::optional<std::string> candy_type = std::nullopt, int cid = 0);

    // One frame of bobbing.
    void update();
    void draw(SDL_Surface* surface) const;
    // The pick-up's square around its centre (the match collects by distance, not by this box).
    Rect get_rect() const;

    // Snapshot record: x, y (1 decimal), t, a, cid.
    nlohmann::ordered_json to_dict() const;
    // Applies a record; returns false and changes nothing when "x", "y", "t"
    // or "a" is missing, any member has the wrong type, a position is out of
    // range or "t" is not one of CANDY_TYPES. Never throws.
    bool from_dict(const nlohmann::json& d);

    double x, y;
    int cid;
    std::string candy_type;
    int size = 24;
    bool alive = true;
    int ftick;
};
