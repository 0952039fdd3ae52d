/*
 * Steps one fighter through a match, then shows it as pixels or as a snapshot record. apply_input
 * ticks the timers, moves and clamps the body, and only then appends shots to the caller's list,
 * so they start where the fighter ended its move. The ftick counter it advances is the shared
 * clock behind the walk, the pet's bob, the orb and the periodic scripts. on_hit, take_damage and
 * gain_xp change the charges, health and level that later steps read. to_dict and from_dict carry
 * the visible state to a mirror; timers, scripts, items and art are not in the record.
 */
#include "combat/player_state.h"

#include <algorithm>
#include <cmath>

#include "combat/bot.h"
#include "platform/num.h"
#include "combat/progression.h"
#include "combat/projectile.h"
#include "combat/snapshot.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/screen_text.h"
#include "platform/surface.h"

// A missing map and an empty one both end up as default_scripts(). The pet starts 40 pixels left
// of and above the fighter, and step_pet closes the gap from there.
PlayerState::PlayerState(double x_, double y_, int pid_, SDL_Surface* d_char_, SDL_Surface* d_proj_,
                         SDL_Surface* d_super_, SDL_Surface* d_hyper_, int ap_lv_, SDL_Surface* d_accessory_,
                         SDL_Surface* d_pet_, std::optional<ActiveScripts> scripts)
    : x(x_), y(y_), pid(pid_), d_char(d_char_), d_proj(d_proj_), d_super(d_super_), d_hyper(d_hyper_),
      ap_lv(ap_lv_), d_accessory(d_accessory_), d_pet(d_pet_),
      active_scripts(scripts && !scripts->empty() ? std::move(*scripts) : default_scripts()), pet_x(x_ - 40),
      pet_y(y_ - 40) {}

void PlayerState::apply_input(double dx, double dy, double facing_in, bool shoot, bool do_super, bool do_hyper,
                              std::vector<Projectile>& projs, const std::vector<Bot>* bots) {
    // 1-2. Step counter and timers.
    ftick += 1;
    // Timers tick before they are read below, so a speed buff set to 10 between steps speeds up
    // nine of them.
    if (speed_buff_timer > 0) speed_buff_timer -= 1;
    if (shield_buff_timer > 0) shield_buff_timer -= 1;
    if (popup_msg_timer > 0) popup_msg_timer -= 1;

    // 3-4. Movement along the unit direction; any input length walks at one speed.
    const double eff_speed = speed_buff_timer > 0 ? speed * 1.4 : speed;
    const bool moving = dx != 0.0 || dy != 0.0;
    if (moving) {
        // The moving test guarantees a length above zero, so the division is sound. An input of
        // (1, 1) has length 1.41 and moves about 0.71 of the speed on each axis, the same distance
        // as (1, 0).
        const double len = std::hypot(dx, dy);
        x += dx / len * eff_speed;
        y += dy / len * eff_speed;
        // Walking replaces the attack pose at once, while a standing fighter keeps it until
        // atk_timer has run down.
        state = WALKING;
    } else if (atk_timer <= 0) {
        state = IDLE;
    }

    // 5. Keep the whole body inside the arena.
    const int h = size / 2;
    const Rect& a = ARENA_RECT;
    // The limits are half a body inside each edge. Clamping comes before any firing, so no shot
    // starts from a position beyond the wall.
    x = std::max<double>(a.left() + h, std::min<double>(a.right() - h, x));
    y = std::max<double>(a.top() + h, std::min<double>(a.bottom() - h, y));

    // 6-7.
    facing = facing_in;
    // Ticked before the firing test below: a cooldown of 18 set now reaches 0 on the 18th step
    // after this one, which may fire again.
    if (shoot_cd > 0) shoot_cd -= 1;
    if (atk_timer > 0) atk_timer -= 1;

    // 8.
    step_pet();

    const std::string_view on_shoot = script_block(active_scripts, TRIGGER_ON_SHOOT);

    // 9. "PAINT TRAIL": a standing shot every 12th step while moving.
    if (on_shoot == BLOCK_PAINT_TRAIL && moving && ftick % 12 == 0) {
        // Speed 0 leaves the shot lying where the fighter stands. Its damage is half a normal
        // shot's, rounded down: 12 gives 6 and 15 gives 7.
        Projectile p(x, y, 0.0, 0.0, 10, num::floor_div(proj_dmg(), 2), false, false, pid, nullptr);
        p.life = 120;
        projs.push_back(p);
    }

    // 10. "HEAL WAVE": 2 HP every 60th step.
    if (script_block(active_scripts, TRIGGER_ALWAYS) == BLOCK_HEAL_WAVE && ftick % 60 == 0) {
        // The cap keeps the heal from passing max_hp: at 99 of 100 it adds only 1.
        hp = std::min(max_hp, hp + 2);
    }

    // 11. Cursor hat: fires at the nearest live target closer than 600.
    if (std::find(active_items.begin(), active_items.end(), "cursor_hat") != active_items.end()) {
        // This cooldown ticks only while the hat is among the active items.
        if (cursor_hat_cd > 0) cursor_hat_cd -= 1;
        if (cursor_hat_cd <= 0) {
            // The starting distance lies beyond the 600 limit, so without a bot list or a live bot
            // the hat holds its fire.
            double best = 9999.0;
            double best_angle = facing;
            if (bots) {
                for (const Bot& b : *bots) {
                    if (!b.alive) continue;
                    const double d = std::hypot(b.x - x, b.y - y);
                    if (d < best) {
                        best = d;
                        best_angle = std::atan2(b.y - y, b.x - x);
                    }
                }
            }
            if (best < 600) {
                // The cooldown restarts only when a shot leaves. With nobody in range it stays at
                // 0 and the search runs again on the next step.
                cursor_hat_cd = 240;
                // Built from the normal shot, so it grows with the level: at level 1, radius 8 + 4
                // = 12 and damage 12 * 2 = 24.
                Projectile p(x, y, best_angle, PROJ_SPEED * 1.2, proj_r() + 4, proj_dmg() * 2, false, false, pid,
                             nullptr);
                p.is_cursor_hat = true;
                p.life = PROJ_LIFETIME + 30;
                projs.push_back(p);
            }
        }
    }

    // 12-13.
    if (music_box_cd > 0) music_box_cd -= 1;
    // Charging comes before the super and hyper tests, so a bar that fills on this step can be
    // spent on it.
    if (super_unlocked && super_charge < SUPER_CHARGE_MAX) {
        super_charge = std::min(SUPER_CHARGE_MAX, super_charge + SUPER_CHARGE_RATE);
    }

    // 14. Normal shot (three with "TRIPLE SHOT"); held fire shoots every 18 steps.
    if (shoot && shoot_cd <= 0) {
        shoot_cd = 18;
        state = ATTACKING;
        atk_timer = 10;
        // Reads position, level and art at the moment of the call; each shot of a triple carries
        // full damage.
        auto fire = [&](double ang) {
            Projectile p(x, y, ang, PROJ_SPEED, proj_r(), proj_dmg(), false, false, pid, d_proj);
            p.life = PROJ_LIFETIME;
            projs.push_back(p);
        };
        if (on_shoot == BLOCK_TRIPLE_SHOT) {
            // 0.22 radians is about 12.6 degrees to either side of the aim.
            fire(facing - 0.22);
            fire(facing);
            fire(facing + 0.22);
        } else {
            fire(facing);
        }
    }

    // 15. Super: needs a full bar.
    if (do_super && super_unlocked && super_charge >= SUPER_CHARGE_MAX) {
        // Emptying the bar here also settles a step that asks for both attacks: the hyper test
        // below needs a full super bar, so only the super fires.
        super_charge = 0;
        state = ATTACKING;
        atk_timer = 20;
        // Radius and damage are scaled from the current level's normal shot and rounded down to
        // whole numbers. Without super art the normal shot's art is used.
        Projectile p(x, y, facing, SUPER_SPEED, static_cast<int>(std::floor(proj_r() * SUPER_PROJ_SCALE)),
                     static_cast<int>(std::floor(proj_dmg() * SUPER_DMG_SCALE)), true, false, pid,
                     d_super ? d_super : d_proj);
        p.life = static_cast<int>(std::floor(PROJ_LIFETIME * 1.5));
        projs.push_back(p);
    }

    // 16. Hyper: Art Pass level 20 and both bars full; heals 40 HP.
    if (do_hyper && ap_lv >= AP_LEVEL_HYPER && super_unlocked && super_charge >= SUPER_CHARGE_MAX &&
        hyper_charge >= HYPER_CHARGE_MAX) {
        super_charge = 0;
        hyper_charge = 0;
        state = ATTACKING;
        atk_timer = 30;
        Projectile p(x, y, facing, HYPER_SPEED, static_cast<int>(std::floor(proj_r() * HYPER_PROJ_SCALE)),
                     static_cast<int>(std::floor(proj_dmg() * HYPER_DMG_SCALE)), false, true, pid,
                     d_hyper ? d_hyper : d_proj);
        p.life = 180;
        projs.push_back(p);
        hp = std::min(hp + 40, max_hp);
    }
}

void PlayerState::step_pet() {
    // The pet trails 32 pixels behind, closing 8 % of the gap a step.
    if (!d_pet) return;
    // The target lies opposite the aim, so turning on the spot also makes the pet swing round.
    // With a gap of 100 pixels it moves 8 and leaves 92, slowing as it gets near.
    const double tx = x - 32 * std::cos(facing), ty = y - 32 * std::sin(facing);
    pet_x += (tx - pet_x) * 0.08;
    pet_y += (ty - pet_y) * 0.08;
    // Kept apart from pet_y, so the bob of up to 3 pixels affects drawing and never feeds back
    // into the chase.
    pet_bob = std::sin(ftick * 0.1) * 3;
}

void PlayerState::gain_xp(int amt) {
    if (level >= MAX_LEVEL) return;
    xp += amt;
    // One award can cover several levels, and the rest carries over: 90 XP plus 30 against a step
    // of 100 leaves 20 toward the next. The step is recomputed on each pass because it depends on
    // the level. At MAX_LEVEL the loop stops and leftover XP stays.
    while (xp >= xp_next && level < MAX_LEVEL) {
        xp -= xp_next;
        level += 1;
        xp_next = match_xp_needed(level);
        max_hp = PLAYER_MAX_HP + (level - 1) * 15;
        // max_hp must be raised first, or the 30 HP bonus would be cut off at the old cap.
        hp = std::min(hp + 30, max_hp);
        if (level >= 5) super_unlocked = true;
        // A count rather than a flag: an award worth two levels adds 2.
        level_up_occurred += 1;
    }
}

void PlayerState::on_hit() {
    // The two bars have separate gates: the super follows the match level through super_unlocked,
    // the hyper follows the Art Pass level.
    if (super_unlocked) super_charge = std::min(SUPER_CHARGE_MAX, super_charge + SUPER_HIT_CHARGE);
    if (ap_lv >= AP_LEVEL_HYPER) hyper_charge = std::min(HYPER_CHARGE_MAX, hyper_charge + HYPER_HIT_CHARGE);
}

// The ring is appended to the list passed in, which may reallocate it. A caller looping over that
// same list must not keep iterators or references across this call.
void PlayerState::take_damage(int d, std::vector<Projectile>* projs) {
    if (god_mode || shield_buff_timer > 0) return;
    hp -= d;
    // Health stops at 0, and dying comes before the script test, so a killing blow sets off no
    // ring.
    if (hp <= 0) {
        hp = 0;
        alive = false;
    }
    if (alive && projs && script_block(active_scripts, TRIGGER_ON_HIT) == BLOCK_PANIC_EXPLODE) {
        for (int i = 0; i < 8; ++i) {
            // Eight headings 45 degrees apart, starting at angle 0 whatever the fighter's facing.
            Projectile p(x, y, i * num::TAU / 8, PROJ_SPEED * 0.8, 6, num::floor_div(proj_dmg(), 2), false, false,
                         pid, nullptr);
            p.life = 40;
            projs->push_back(p);
        }
    }
}

Rect PlayerState::get_rect() const {
    const int h = size / 2;
    return Rect{num::trunc_int(x - h), num::trunc_int(y - h), size, size};
}

Vec2 PlayerState::orbit_orb_pos() const {
    // Worked out from ftick instead of being stored, so a mirror gets the orb's angle from the
    // record's "ft". One turn takes about 79 steps.
    const double a = ftick * 0.08;
    return Vec2{x + 36 * std::cos(a), y + 36 * std::sin(a)};
}

namespace {

// Lays a translucent colour over every pixel of `s`, transparent ones included
// (a transparent pixel takes the colour at the layer's own opacity).
void tint_layer(SDL_Surface* s, Color c) {
    if (!s) return;
    const int a = c.a;
    for (int py = 0; py < s->h; ++py) {
        for (int px = 0; px < s->w; ++px) {
            const Color d = get_pixel(s, px, py);
            // Opacity of the colour laid over the pixel. With a tint of 50, an opaque pixel stays
            // at 50 + 255 * 205 / 255 = 255 and an empty one becomes 50.
            const int out_a = a + d.a * (255 - a) / 255;
            // Happens only when tint and pixel are both fully transparent; skipping it avoids a
            // division by zero in mix.
            if (out_a == 0) continue;
            // Weighs each colour by its share of the opacity. Red 255 at opacity 50 over opaque
            // black gives 255 * 50 / 255 = 50.
            auto mix = [&](int sc, int dc) { return (sc * a + dc * d.a * (255 - a) / 255) / out_a; };
            set_pixel(s, px, py, Color(mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), out_a));
        }
    }
}

Vec2 whole_point(double px, double py) { return Vec2{double(num::trunc_int(px)), double(num::trunc_int(py))}; }

}  // namespace

// Layers are painted in the order below, so a later one covers an earlier one where they overlap.
void PlayerState::draw(SDL_Surface* surface) const {
    if (!surface) return;
    const Rect r = get_rect();
    const Color team = num::floor_mod(pid, 2) == 0 ? COL_BLUE : COL_CYAN;

    // 1. Body.
    if (d_char) {
        // The cast drops the fraction, so the body bobs by whole pixels: at ftick 5, 2 * sin(1.5)
        // is 1.99 and gives 1.
        const int bob = state == WALKING ? static_cast<int>(2 * std::sin(ftick * 0.3)) : 0;
        if (state == ATTACKING) {
            // The art is borrowed and drawn again in later frames, so the tint goes onto a copy.
            SurfacePtr img = copy_surface(d_char);
            if (img) {
                // The tint covers the fighter's whole box, outline and all.
                SurfacePtr boxed = make_surface(std::max(img->w, size), std::max(img->h, size));
                blit(boxed.get(), img.get(), 0, 0);
                tint_layer(boxed.get(), Color(255, 60, 60, 50));
                blit(surface, boxed.get(), r.left(), r.top() + bob);
            }
        } else {
            blit(surface, d_char, r.left(), r.top() + bob);
        }
        // Drawn after the tint, so the accessory keeps its own colours, and it shares the body's
        // bob so that the two stay together.
        if (d_accessory) blit(surface, d_accessory, r.left(), r.top() + bob - 6);
    } else {
        draw_rect(surface, state == ATTACKING ? COL_RED : team, r, 0, 6);
    }

    // 2. Pet, with its own small shadow.
    if (d_pet && alive) {
        const int px = num::floor_int(pet_x - 14), py = num::floor_int(pet_y - 14 + pet_bob);
        draw_ellipse(surface, Color(0, 0, 0, 20), Rect{px, py + 26, 28, 4});
        blit(surface, d_pet, px, py);
    }

    // 3. Orbit orb.
    if (alive && script_block(active_scripts, TRIGGER_ALWAYS) == BLOCK_ORBIT_SHIELD) {
        const Vec2 o = orbit_orb_pos();
        const Vec2 c = whole_point(o.x, o.y);
        draw_circle(surface, COL_CYAN, c, 8);
        draw_circle(surface, COL_WHITE, c, 4);
    }

    // 4. Shield aura.
    if (alive && shield_buff_timer > 0) {
        const Vec2 c = whole_point(x, y);
        draw_circle(surface, Color(0, 220, 255), c, 22, 2);
        draw_circle(surface, Color(0, 220, 255), c, 26, 2);
    }

    // 5. Pop-up message.
    if (!popup_msg.empty() && popup_msg_timer > 0) {
        const TextStyle style{13, true};
        const Point ts = text_size(popup_msg, style);
        draw_text(surface, popup_msg, style, COL_GOLD, num::trunc_int(x) - ts.x / 2,
                  num::trunc_int(y - size / 2 - 28));
    }

    // 6. Ground shadow.
    draw_ellipse(surface, Color(0, 0, 0, 30), Rect{r.left(), r.bottom() + 2, size, 6});

    // 7. Aim marker.
    const int dist = size / 2 + 8;
    // Eight pixels beyond half the body size, which keeps the marker clear of the fighter's sides.
    const Vec2 m = whole_point(r.centerx() + std::cos(facing) * dist, r.centery() + std::sin(facing) * dist);
    draw_circle(surface, team, m, 4);
    draw_circle(surface, COL_WHITE, m, 2);

    // 8. Name.
    if (!name.empty()) {
        const TextStyle style{11, true};
        const Point ts = text_size(name, style);
        draw_text(surface, name, style, COL_NEAR_BLACK, r.centerx() - ts.x / 2, r.top() - 16);
    }

    // 9. Level badge.
    if (level > 1) {
        const TextStyle style{13, true};
        const std::string txt = std::to_string(level);
        const Point ts = text_size(txt, style);
        // The box follows the text's width, leaving 3 pixels on each side, so two digits fit as
        // well as one.
        const Rect badge{r.right() - 2, r.top() - 8, ts.x + 6, ts.y + 2};
        draw_rect(surface, COL_GOLD, badge, 0, 4);
        draw_text(surface, txt, style, COL_WHITE, badge.x + 3, badge.y + 1);
    }
}

nlohmann::ordered_json PlayerState::to_dict() const {
    using snapshot::round_decimals;
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    // Rounding shortens the record: a position of 123.456 is sent as 123.5.
    d["x"] = round_decimals(x, 1);
    d["y"] = round_decimals(y, 1);
    d["hp"] = hp;
    d["mhp"] = max_hp;
    d["lv"] = level;
    d["xp"] = xp;
    d["xpn"] = xp_next;
    d["sc"] = round_decimals(super_charge, 1);
    d["su"] = super_unlocked;
    d["hc"] = round_decimals(hyper_charge, 1);
    d["st"] = state;
    d["f"] = round_decimals(facing, 2);
    d["ft"] = ftick;
    d["a"] = alive;
    d["k"] = kills;
    d["pid"] = pid;
    d["nm"] = name;
    return d;
}

bool PlayerState::from_dict(const nlohmann::json& d) {
    using namespace snapshot;
    double nx, ny, sc, hc, f;
    int nhp, mhp, lv, nxp, xpn, ft, k;
    bool su, a;
    std::string st, nm;
    // Everything is read into locals first. They have no starting values, so they may be used only
    // after this whole chain has succeeded.
    if (!read_coord(d, "x", nx) || !read_coord(d, "y", ny) || !read_int(d, "hp", nhp) || !read_int(d, "mhp", mhp) ||
        !read_int(d, "lv", lv) || !read_int(d, "xp", nxp) || !read_int(d, "xpn", xpn) || !read_number(d, "sc", sc) ||
        !read_bool(d, "su", su) || !read_number(d, "hc", hc) || !read_string(d, "st", st) ||
        !read_number(d, "f", f) || !read_int(d, "ft", ft) || !read_bool(d, "a", a) || !read_int(d, "k", k)) {
        return false;
    }
    if (d.contains("nm") && !read_string(d, "nm", nm)) return false;
    // The name is shown over the fighter: only what a player could type of it.
    if (!screen_text::is_valid_name(nm)) nm = screen_text::printable_prefix(nm, screen_text::NAME_MAX_CHARS);
    // Only the three poses exist; anything else stands still.
    if (st != IDLE && st != WALKING && st != ATTACKING) st = IDLE;
    // Values no host can produce would break the level maths and the HUD's ratios.
    if (lv < 1 || lv > MAX_LEVEL || mhp <= 0 || xpn <= 0) return false;
    // All checks are done by here and nothing below rejects the record, so the fighter changes
    // completely or not at all.
    x = nx;
    y = ny;
    hp = nhp;
    max_hp = mhp;
    level = lv;
    xp = nxp;
    xp_next = xpn;
    super_charge = sc;
    super_unlocked = su;
    hyper_charge = hc;
    state = std::move(st);
    facing = f;
    ftick = ft;
    alive = a;
    kills = k;
    name = std::move(nm);
    return true;
}
