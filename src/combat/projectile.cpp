/*
 * Moves a single shot, draws it and converts it to and from a snapshot record. The constructor
 * turns an angle and speed into a velocity, and from then on only the velocity is kept: update
 * adds it to the position, and draw derives the heading from it again. update merely clears alive,
 * leaving removal to whoever holds the list. Art and the two item flags are not recorded, so a
 * shot from from_record starts without them and is drawn as a plain circle.
 */
#include "combat/projectile.h"

#include <algorithm>
#include <cmath>

#include "platform/num.h"
#include "combat/snapshot.h"
#include "platform/draw.h"
#include "platform/surface.h"
#include "render/picture_cache.h"
#include "render/scaling.h"

Projectile::Projectile(double x_, double y_, double angle, double speed, int radius_, int damage_, bool is_super_,
                       bool is_hyper_, int owner_id_, SDL_Surface* sprite_)
    : x(x_), y(y_), vx(std::cos(angle) * speed), vy(std::sin(angle) * speed), radius(radius_), damage(damage_),
      is_super(is_super_), is_hyper(is_hyper_), owner_id(owner_id_), sprite(sprite_) {}

void Projectile::update() {
    x += vx;
    y += vy;
    life -= 1;
    // Life is lowered first, so a shot given life 40 dies on its 40th update, or earlier if its
    // centre leaves the arena.
    if (life <= 0 || !ARENA_RECT.contains(x, y)) alive = false;
}

Rect Projectile::get_rect() const {
    return Rect{num::trunc_int(x - radius), num::trunc_int(y - radius), 2 * radius, 2 * radius};
}

// The first match decides the look: art, then cursor hat, then music box, then a circle coloured
// by kind and owner.
void Projectile::draw(SDL_Surface* surface, int quality, PictureCache* pictures) const {
    if (!surface) return;
    const int ix = num::trunc_int(x), iy = num::trunc_int(y);
    const int r = radius;
    const double ang = std::atan2(vy, vx);

    if (sprite) {
        const int factor = is_hyper ? 5 : (is_super ? 3 : 1);
        // The drawing layer turns counter-clockwise for positive degrees;
        // game angles turn clockwise on screen.
        const bool moving = vx != 0.0 || vy != 0.0;
        // A shot heading straight down the screen has angle +90 degrees and is turned by -90. A
        // shot at rest has no heading, so its art stays upright.
        const double degrees = moving ? -ang * 180.0 / num::PI : 0.0;
        if (pictures) {
            // A shot keeps its heading, so its enlarged, turned art is made once.
            SDL_Surface* img = pictures->turned(sprite, factor, quality, degrees);
            // Turning changes the picture's size, so it is centred by its own width and height and
            // not by the radius.
            if (img) pictures->draw(surface, img, ix - img->w / 2, iy - img->h / 2);
            return;
        }
        // These two own the temporary pictures while img only points at one, so both must live
        // until the blit. If scaling or turning yields nothing, img keeps the previous picture.
        SurfacePtr scaled;
        SDL_Surface* img = sprite;
        if (factor > 1) {
            scaled = gfx_scale(sprite, sprite->w * factor, sprite->h * factor, quality);
            if (scaled) img = scaled.get();
        }
        SurfacePtr turned;
        if (moving) {
            turned = rotate(img, degrees);
            if (turned) img = turned.get();
        }
        blit(surface, img, ix - img->w / 2, iy - img->h / 2);
        return;
    }
    if (is_cursor_hat) {
        const double c = std::cos(ang), s = std::sin(ang);
        // Turns a point given relative to the heading into screen pixels, with px ahead of the
        // centre and py to its side.
        auto corner = [&](double px, double py) {
            return Vec2{double(num::trunc_int(ix + px * c - py * s)), double(num::trunc_int(iy + px * s + py * c))};
        };
        // An arrowhead: with radius 12 the tip is 18 pixels ahead, the two tails 12 behind and 9.6
        // to the sides, and the notch 3.6 behind.
        std::vector<Vec2> pts{corner(1.5 * r, 0), corner(-r, -0.8 * r), corner(-0.3 * r, 0), corner(-r, 0.8 * r)};
        draw_polygon(surface, COL_NEAR_BLACK, pts, 0);
        draw_polygon(surface, COL_WHITE, pts, 2);
        return;
    }
    if (is_music_box) {
        Rect box{ix - r, iy - r, 2 * r, 2 * r};
        draw_rect(surface, Color(180, 130, 70), box, 0, 3);
        draw_rect(surface, COL_NEAR_BLACK, box, 2, 3);
        return;
    }
    const Vec2 c{double(ix), double(iy)};
    if (is_hyper) {
        draw_circle(surface, COL_PURPLE, c, r);
    } else if (is_super) {
        draw_circle(surface, COL_ORANGE, c, r);
    } else if (owner_id >= 0) {
        draw_circle(surface, owner_id == 0 ? COL_BLUE : COL_CYAN, c, r);
        // Leaves a ring 2 pixels wide in the owner's colour: radius 8 gets a white core of 6. The
        // lower limit keeps a core of at least 1 for tiny shots.
        draw_circle(surface, COL_WHITE, c, std::max(1, r - 2));
    } else {
        draw_circle(surface, COL_NEAR_BLACK, c, r);
    }
}

nlohmann::ordered_json Projectile::to_dict() const {
    using snapshot::round_decimals;
    // Filled member by member: much cheaper than an initializer list, and the
    // host builds some three hundred of these every second frame.
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["x"] = round_decimals(x, 1);
    d["y"] = round_decimals(y, 1);
    d["vx"] = round_decimals(vx, 2);
    d["vy"] = round_decimals(vy, 2);
    d["r"] = radius;
    d["d"] = damage;
    d["s"] = is_super;
    d["h"] = is_hyper;
    d["o"] = owner_id;
    d["l"] = life;
    return d;
}

std::optional<Projectile> Projectile::from_record(const nlohmann::json& d) {
    using namespace snapshot;
    double px = 0, py = 0;
    int r = 0, dmg = 0;
    if (!read_coord(d, "x", px) || !read_coord(d, "y", py) || !read_int(d, "r", r) || !read_int(d, "d", dmg)) {
        return std::nullopt;
    }
    // A genuine shot is far smaller; a huge radius would overflow the hit box
    // or stall the frame drawing it.
    if (r < 0 || r > MAX_RECORD_SHOT_RADIUS) return std::nullopt;
    // Defaults for a record without these members: a normal shot of owner 0, at rest, with 30
    // frames to live.
    bool s = false, h = false;
    int o = 0, l = 30;
    double pvx = 0, pvy = 0;
    // Optional members take their defaults when absent, but a present member
    // of the wrong type marks the record as malformed.
    auto opt = [&](const char* key, auto reader, auto& out) { return !d.contains(key) || reader(d, key, out); };
    if (!opt("s", read_bool, s) || !opt("h", read_bool, h) || !opt("o", read_int, o) || !opt("vx", read_number, pvx) ||
        !opt("vy", read_number, pvy) || !opt("l", read_int, l)) {
        return std::nullopt;
    }
    // The record holds velocity components, not an angle, so the shot is built at rest and the
    // components are set directly.
    Projectile p(px, py, 0.0, 0.0, r, dmg, s, h, o, nullptr);
    p.vx = pvx;
    p.vy = pvy;
    p.life = l;
    return p;
}
