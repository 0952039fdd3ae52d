/*
 * Runs one enemy's life: moving, attacking or healing, dying, coming back, being drawn and being
 * copied through snapshots. update is the per-frame driver: it deals with the respawn wait,
 * push-back and stun first, and only a bot that gets past these picks a target and acts by its
 * kind. Death goes through take_damage, which starts the wait that update counts down before
 * calling respawn. Strength comes in two copies: threat is what the next life will get, life is
 * what the current one fights with. The drawing code changes nothing, and a mirrored bot can be
 * fed by from_dict instead of update.
 */
#include "combat/bot.h"

#include <algorithm>
#include <cmath>

#include "platform/game_random.h"
#include "platform/num.h"
#include "combat/particle.h"
#include "combat/player_state.h"
#include "combat/projectile.h"
#include "combat/snapshot.h"
#include "combat/spawn_spot.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/surface.h"
#include "render/stick_figure.h"

namespace {

// Picked by bid modulo 6, then replaced for bombers and doctors. When the kind follows the id,
// standard bots have even ids and so use entries 0, 2 and 4 only; a kind given explicitly can
// reach the others.
constexpr std::array<Color, 6> BOT_INKS{{COL_NEAR_BLACK, {120, 50, 50}, {50, 50, 120}, {100, 70, 40}, {50, 100, 60},
                                         COL_DARK_GRAY}};

// A kind that is neither bomber nor doctor gets the plain BOT_SPEED.
double base_speed_of(std::string_view kind) {
    if (kind == BOT_BOMBER) return BOT_SPEED * 1.45;
    if (kind == BOT_DOCTOR) return BOT_SPEED * 0.9;
    return BOT_SPEED;
}

// A floor modulus keeps negative ids within 0 to 3: -1 gives 3, a doctor.
std::string kind_for_bid(int bid) {
    switch (num::floor_mod(bid, 4)) {
        case 1: return std::string(BOT_BOMBER);
        case 3: return std::string(BOT_DOCTOR);
        default: return std::string(BOT_STANDARD);
    }
}

}  // namespace

Bot::Bot(double x_, double y_, int bid_, SDL_Surface* d_char_, SDL_Surface* d_proj_, std::string name_,
         std::optional<std::string> type)
    : x(x_), y(y_), bid(bid_), d_char(d_char_), d_proj(d_proj_) {
    GameRandom& rng = game_random();
    // A random first wait keeps bots created together from firing in step.
    shoot_cd = rng.randint(0, BOT_SHOOT_CD);
    wa = rng.uniform(0.0, num::TAU);
    wt = rng.randint(30, 90);
    // The kind must be settled before the speed, colour and name below, which all depend on it.
    bot_type = type ? std::move(*type) : kind_for_bid(bid);
    color = BOT_INKS[static_cast<size_t>(num::floor_mod(bid, 6))];
    speed = base_speed_of(bot_type);
    if (is_bomber()) {
        color = Color(180, 40, 20);
    } else if (is_doctor()) {
        color = Color(40, 140, 100);
    }
    if (!name_.empty()) {
        name = std::move(name_);
    } else {
        const char* prefix = is_bomber() ? "Bomber Guy " : is_doctor() ? "Doctor " : "Bot ";
        // The id is widened before adding 1, so the largest int does not overflow.
        name = prefix + std::to_string(static_cast<long long>(bid) + 1);
    }
}

void Bot::move_along(double angle, double dist) {
    x += std::cos(angle) * dist;
    y += std::sin(angle) * dist;
}

void Bot::clamp_to_arena() {
    // Half the body size keeps the whole bot inside, not just its centre: at size 48 the centre
    // stays 24 pixels from each wall.
    const int h = size / 2;
    const Rect& a = ARENA_RECT;
    x = std::max<double>(a.left() + h, std::min<double>(a.right() - h, x));
    y = std::max<double>(a.top() + h, std::min<double>(a.bottom() - h, y));
}

void Bot::wander(double fraction) {
    wt -= 1;
    // A heading lasts 40 to 100 frames before a new one is drawn, so the bot strolls instead of
    // trembling.
    if (wt <= 0) {
        wa = game_random().uniform(0.0, num::TAU);
        wt = game_random().randint(40, 100);
    }
    move_along(wa, speed * fraction);
}

void Bot::update(const std::vector<PlayerState*>& targets, std::vector<Projectile>* projs, std::vector<Bot>* all_bots,
                 std::vector<Particle>* particles) {
    // The safe start runs out whatever the bot is doing.
    const bool calm = calm_timer > 0;
    // calm was read before this countdown, so a timer of 3 gives three calm frames, the one that
    // reaches 0 included.
    if (calm) calm_timer -= 1;
    // 1. Waiting to respawn.
    if (!alive) {
        resp -= 1;
        // The bot comes back clear of the live targets and does nothing more this frame; it first
        // acts on the next update.
        if (resp <= 0) respawn(targets);
        return;
    }
    // 2-4. Animation, push-back, stun.
    ftick += 1;
    if (repel_timer > 0) {
        repel_timer -= 1;
        x += vx;
        y += vy;
        // The push fades by a tenth each frame: a vx of 10 moves the bot 10, then 9, then 8.1
        // pixels.
        vx *= 0.9;
        vy *= 0.9;
    }
    if (stun_timer > 0) {
        stun_timer -= 1;
        // The push-back above may have carried the bot past a wall, and this early return skips
        // the clamp at the end.
        clamp_to_arena();
        return;
    }

    // 5. Nearest live target, measured before moving; the earliest wins a tie.
    PlayerState* target = nullptr;
    double dist = 9999.0;
    for (PlayerState* t : targets) {
        if (!t || !t->alive) continue;
        const double d = std::hypot(t->x - x, t->y - y);
        if (d < dist) {
            dist = d;
            target = t;
        }
    }

    // 6. Behaviour by kind.
    if (is_standard()) {
        if (target && dist < BOT_AGGRO_RANGE) {
            const double a = std::atan2(target->y - y, target->x - x);
            if (dist > 120) {
                move_along(a, speed);
            } else {
                // Circle the target: anticlockwise on screen for even ids, clockwise for odd.
                move_along(num::floor_mod(bid, 2) == 0 ? a + num::PI / 2 : a - num::PI / 2, speed * 0.5);
            }
            // The countdown runs only with a target in range, so a bot that loses its target keeps
            // the wait it had left.
            if (!calm) shoot_cd -= 1;
            if (!calm && shoot_cd <= 0) {
                // The interval comes from life, so raising threat does not speed up a bot already
                // in the arena. The jitter of up to 15 frames either way keeps the shots
                // irregular.
                shoot_cd = life.shoot_cd + game_random().randint(-15, 15);
                // The angle is worked out again because the bot has moved since a was taken; up to
                // 0.15 radians of error either way lets shots miss.
                const double aim = std::atan2(target->y - y, target->x - x) + game_random().uniform(-0.15, 0.15);
                if (projs) {
                    Projectile p(x, y, aim, BOT_PROJ_SPEED, BOT_PROJ_RADIUS, life.shot_damage(), false, false, -1,
                                 d_proj);
                    p.life = BOT_PROJ_LIFETIME;
                    projs->push_back(p);
                }
            }
        } else {
            wander(0.4);
        }
    } else if (is_bomber()) {
        if (target && !calm) {
            move_along(std::atan2(target->y - y, target->x - x), speed);
            // dist is from before this frame's step. With both sizes at 48 the blast goes off
            // below 24 + 24 + 4 = 52 pixels.
            if (dist < size / 2 + target->size / 2 + 4) {
                target->take_damage(life.blast_damage(), projs);
                if (particles) {
                    particles->emplace_back(x, y, Color(255, 100, 20), 16);
                    particles->emplace_back(x, y, Color(255, 230, 50), 12);
                }
                // Dealing itself exactly its remaining HP sends the bomber through the normal
                // death path, which also starts its respawn wait.
                take_damage(hp);
            }
        } else {
            wander(0.5);
        }
    } else if (is_doctor()) {
        bool fled = false;
        if (target && dist < 200) {
            move_along(std::atan2(y - target->y, x - target->x), speed * 1.3);
            fled = true;
        } else if (projs) {
            for (const Projectile& p : *projs) {
                // Shots with a negative owner id do not scare a doctor. It flees the first listed
                // shot within 120 pixels, which need not be the nearest.
                if (!p.alive || p.owner_id < 0) continue;
                if (std::hypot(p.x - x, p.y - y) < 120) {
                    move_along(std::atan2(y - p.y, x - p.x), speed * 1.3);
                    fled = true;
                    break;
                }
            }
        }
        if (!fled) {
            healing_target = -1;
            if (all_bots) {
                double best = 9999.0;
                for (size_t i = 0; i < all_bots->size(); ++i) {
                    const Bot& b = (*all_bots)[i];
                    // The address comparison keeps a doctor from healing itself, and works only if
                    // all_bots is the list that holds this very object.
                    if (&b == this || !b.alive || !(b.hp < b.max_hp)) continue;
                    const double d = std::hypot(b.x - x, b.y - y);
                    if (d < best) {
                        best = d;
                        // An index is kept rather than a pointer, because a growing vector may
                        // move its bots.
                        healing_target = static_cast<int>(i);
                    }
                }
            }
            if (healing_target >= 0) {
                Bot& t = (*all_bots)[static_cast<size_t>(healing_target)];
                const double d = std::hypot(t.x - x, t.y - y);
                if (d > 70) move_along(std::atan2(t.y - y, t.x - x), speed);
                // Healing works at any distance; the 70 pixels above only decide whether the
                // doctor walks closer. Restoring 10 HP takes 67 frames, and the minimum stops it
                // at max_hp.
                t.hp = std::min(t.max_hp, t.hp + 0.15);
                if (ftick % 10 == 0 && particles) particles->emplace_back(t.x, t.y, Color(100, 255, 120), 2);
            } else {
                wander(0.4);
            }
        }
    }

    // 7.
    clamp_to_arena();
}

void Bot::take_damage(double d) {
    hp -= d;
    if (hp <= 0) {
        hp = 0;
        alive = false;
        // The wait is read from threat at the moment of death, so a raised threat shortens it even
        // for a bot that came back before the change.
        resp = threat.respawn_frames;
    }
}

void Bot::respawn(const std::vector<PlayerState*>& keep_clear) {
    alive = true;
    // This copy fixes the shot interval and damages for the whole life, whatever happens to threat
    // later.
    life = threat;
    max_hp = BOT_MAX_HP * threat.hp_scale;
    hp = max_hp;
    // Starting from the kind's base speed keeps the scale from piling up: multiplying the current
    // speed by 1.2 at two returns would give 1.44.
    speed = base_speed_of(bot_type) * threat.speed_scale;
    // Proposes one spot: a side chosen with equal chance, then a random point along it.
    const auto edge_spot = [] {
        GameRandom& rng = game_random();
        const Rect& a = ARENA_RECT;
        switch (rng.randint(0, 3)) {
            case 0: return Vec2{double(rng.randint(a.left() + 60, a.right() - 60)), double(a.top() + 60)};
            case 1: return Vec2{double(rng.randint(a.left() + 60, a.right() - 60)), double(a.bottom() - 60)};
            case 2: return Vec2{double(a.left() + 60), double(rng.randint(a.top() + 60, a.bottom() - 60))};
            default: return Vec2{double(a.right() - 60), double(rng.randint(a.top() + 60, a.bottom() - 60))};
        }
    };
    std::vector<Vec2> fighters;
    for (const PlayerState* f : keep_clear) {
        // Dead fighters do not block a spot.
        if (f && f->alive) fighters.push_back(Vec2{f->x, f->y});
    }
    const Vec2 spot = pick_spawn_spot(edge_spot, fighters, spawn_clearance);
    x = spot.x;
    y = spot.y;
}

Rect Bot::get_rect() const {
    const int h = size / 2;
    // The corner is truncated after subtracting the half size: x = 100.7 gives 76.7 and so a left
    // edge of 76.
    return Rect{num::trunc_int(x - h), num::trunc_int(y - h), size, size};
}

void Bot::draw(SDL_Surface* surface, const std::vector<Bot>* all_bots) const {
    if (!alive || !surface) return;
    const int ix = num::trunc_int(x), iy = num::trunc_int(y);

    // 1. Ground shadow.
    draw_ellipse(surface, Color(0, 0, 0, 25), Rect{num::trunc_int(x - 24), num::trunc_int(y + 22), size, 6});

    // 2. Body: the world opponent's art (always bobbing) or a stick figure.
    if (d_char) {
        const Rect r = get_rect();
        blit(surface, d_char, r.left(), r.top() + static_cast<int>(2 * std::sin(ftick * 0.3)));
    } else {
        draw_stick_figure(surface, ix, iy, size, ftick, bid, color, 3, bot_type);
    }

    // 3. Doctor's healing beam.
    if (is_doctor() && all_bots && healing_target >= 0 && static_cast<size_t>(healing_target) < all_bots->size()) {
        const Bot& t = (*all_bots)[static_cast<size_t>(healing_target)];
        if (t.alive) {
            const Vec2 tc{double(num::trunc_int(t.x)), double(num::trunc_int(t.y))};
            draw_line(surface, Color(100, 255, 150), Vec2{double(ix), double(iy)}, tc, 3);
            draw_circle(surface, Color(200, 255, 200), tc, 6, 2);
        }
    }

    // 4. Name.
    if (!name.empty()) {
        const TextStyle style{11, true};
        const Point ts = text_size(name, style);
        draw_text(surface, name, style, COL_NEAR_BLACK, ix - ts.x / 2, num::trunc_int(y - 24 - 22));
    }

    // 5. HP bar.
    const int bx = num::trunc_int(x - 16), by = num::trunc_int(y - 24 - 12);
    draw_rect(surface, COL_LIGHT_GRAY, Rect{bx, by, 32, 5}, 0, 2);
    // A max_hp of 0 shows an empty bar instead of dividing by zero. Half health fills 16 of the 32
    // pixels.
    const double ratio = max_hp > 0 ? hp / max_hp : 0.0;
    if (ratio > 0) {
        // A mirrored record could claim more HP than the bar holds.
        const int w = static_cast<int>(std::floor(32 * std::min(1.0, ratio)));
        draw_rect(surface, COL_RED, Rect{bx, by, w, 5}, 0, 2);
    }
}

// Fields left out, such as max_hp, name and healing_target, keep the receiver's own values; bid is
// written, but from_dict does not apply it.
nlohmann::ordered_json Bot::to_dict() const {
    using snapshot::round_decimals;
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["x"] = round_decimals(x, 1);
    d["y"] = round_decimals(y, 1);
    d["hp"] = snapshot::number_value(hp);
    d["a"] = alive;
    d["ft"] = ftick;
    d["bid"] = bid;
    d["bt"] = bot_type;
    return d;
}

bool Bot::from_dict(const nlohmann::json& d) {
    using namespace snapshot;
    // Values are gathered in locals and assigned only after the last check, which is how a
    // rejected record leaves the bot untouched.
    double nx, ny, nhp;
    bool a;
    int ft;
    std::string bt;
    if (!read_coord(d, "x", nx) || !read_coord(d, "y", ny) || !read_number(d, "hp", nhp) || !read_bool(d, "a", a) ||
        !read_int(d, "ft", ft)) {
        return false;
    }
    const bool has_bt = d.contains("bt");
    if (has_bt && !read_string(d, "bt", bt)) return false;
    // update has a branch for these three kinds only; a bot of another kind would neither move nor
    // act.
    if (has_bt && bt != BOT_STANDARD && bt != BOT_BOMBER && bt != BOT_DOCTOR) return false;
    x = nx;
    y = ny;
    hp = nhp;
    alive = a;
    ftick = ft;
    if (has_bt) bot_type = std::move(bt);
    return true;
}
