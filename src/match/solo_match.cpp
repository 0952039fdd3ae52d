/*
 * Runs a match against bots on one shared MatchState: start_solo_game fills it, solo_step advances
 * it by a frame, and the key and click actions add shots to it. A step handles the fighter first,
 * then bots and candies, then moves the shots, and only afterwards tests hits and removes what has
 * died. Sounds are queued in the state's cues, while dust awards and the fighter's death go back
 * to the caller in SoloStepResult. Without a fighter, solo_step and the actions do nothing.
 */
#include "match/solo_match.h"

#include <algorithm>
#include <cmath>

#include "combat/bot_threat.h"
#include "combat/progression.h"
#include "combat/spawn_spot.h"
#include "match/candy_field.h"
#include "platform/game_random.h"
#include "platform/num.h"

namespace {

constexpr double MUSIC_BOX_RANGE = 150;
constexpr double CURSOR_HAT_RANGE = 80;
constexpr int ORBIT_SQUARE = 16;

double centre_distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

// A fighter's shot killed a bot: match XP, the red burst and the awards.
void reward_kill(MatchState& m, const Bot& bot, SoloStepResult& out) {
    PlayerState& p = *m.player;
    p.kills += 1;
    m.match_kills += 1;
    out.kills += 1;
    p.gain_xp(XP_PER_KILL);
    m.particles.emplace_back(bot.x, bot.y, COL_RED, 14);
    m.cues.push_back(Sfx::bot_killed);
    out.dust_awards.push_back(DUST_PER_KILL);
    // level_up_occurred counts level gains not yet paid: at 2, the kill award is followed by two
    // level awards but a single sound. It is zeroed below so that the next kill does not pay for
    // them again.
    for (int i = 0; i < p.level_up_occurred; ++i) out.dust_awards.push_back(DUST_PER_LEVELUP);
    if (p.level_up_occurred > 0) m.cues.push_back(Sfx::level_up);
    p.level_up_occurred = 0;
}

// The sound of the shots a fighter step added (from index `first` on).
void cue_new_shots(MatchState& m, size_t first) {
    bool shot = false, super = false, hyper = false;
    for (size_t i = first; i < m.projectiles.size(); ++i) {
        const Projectile& s = m.projectiles[i];
        // Shots with a negative owner come from bots and make no sound here.
        if (s.owner_id < 0) continue;
        hyper = hyper || s.is_hyper;
        super = super || s.is_super;
        shot = shot || (!s.is_super && !s.is_hyper);
    }
    // One cue at most per call, the strongest kind winning, so a volley of several shots is heard
    // once.
    if (hyper) {
        m.cues.push_back(Sfx::hyper_shot);
    } else if (super) {
        m.cues.push_back(Sfx::super_shot);
    } else if (shot) {
        m.cues.push_back(Sfx::shot);
    }
}

void orbit_shield_and_heal_wave(MatchState& m) {
    PlayerState& p = *m.player;
    if (!p.alive) return;
    const std::string_view always = script_block(p.active_scripts, "ALWAYS");
    if (always == "ORBIT SHIELD") {
        const Vec2 c = p.orbit_orb_pos();
        // The square is centred on the orb: with c.x at 100 it spans 92 to 108.
        const Rect square{num::trunc_int(c.x - ORBIT_SQUARE / 2.0), num::trunc_int(c.y - ORBIT_SQUARE / 2.0),
                          ORBIT_SQUARE, ORBIT_SQUARE};
        // No reward: only shots pay for kills.
        for (Bot& b : m.bots) {
            if (!b.alive || !b.get_rect().intersects(square)) continue;
            // There is no cooldown between hits here: a bot that stays in the square is hit again
            // on every step.
            b.take_damage(p.proj_dmg() / 2);
            m.particles.emplace_back(c.x, c.y, COL_CYAN, 4);
        }
    }
    // Only the particles are made here, once every 60 ticks of the fighter; this block leaves hp
    // alone.
    if (always == "HEAL WAVE" && p.ftick % 60 == 0) m.particles.emplace_back(p.x, p.y, COL_GREEN, 4);
}

void resolve_hits(MatchState& m, SoloStepResult& out) {
    PlayerState& p = *m.player;
    // Shots added during this pass (a panic explosion) are tested next frame.
    const size_t count = m.projectiles.size();
    // Walks by index, not by iterator, because the vector can grow and reallocate inside the loop.
    for (size_t i = 0; i < count; ++i) {
        if (!m.projectiles[i].alive) continue;
        if (m.projectiles[i].owner_id >= 0) {
            for (Bot& b : m.bots) {
                if (!b.alive) continue;
                Projectile& s = m.projectiles[i];
                if (!b.get_rect().intersects(s.get_rect())) continue;
                b.take_damage(s.damage);
                s.alive = false;
                m.particles.emplace_back(s.x, s.y, COL_ORANGE, 6);
                p.on_hit();
                if (b.alive) m.cues.push_back(Sfx::bot_hit);
                // Only a bot that was alive before this hit gets this far, so its death is
                // rewarded once even when several shots overlap it in the same step.
                if (!b.alive) reward_kill(m, b, out);
                break;  // a shot hits one bot at most
            }
        } else if (m.projectiles[i].get_rect().intersects(p.get_rect())) {
            // Lands even when the fighter died earlier in this step.
            const Projectile s = m.projectiles[i];
            // Uses a copy of the shot and marks the original through its index afterwards, since
            // shots appended by this call can move the vector's storage and would leave a
            // reference dangling.
            p.take_damage(s.damage, &m.projectiles);  // may add shots ("PANIC EXPLODE")
            m.projectiles[i].alive = false;
            m.particles.emplace_back(s.x, s.y, COL_BLUE, 6);
        }
    }
}

// A burst happens where its shot died, so both burst passes must run before the dead shots are
// erased.
void burst_and_remove_dead_shots(MatchState& m) {
    for (const Projectile& s : std::vector<Projectile>(m.projectiles)) {
        if (s.is_music_box && !s.alive) {
            music_box_burst(m.bots, s.x, s.y);
            m.cues.push_back(Sfx::music_box);
        }
    }
    // Hats go after boxes, so a bot within reach of both ends up with the hat's push and its
    // longer stun.
    for (const Projectile& s : std::vector<Projectile>(m.projectiles)) {
        if (s.is_cursor_hat && !s.alive) cursor_hat_burst(m.bots, s.x, s.y);
    }
    std::erase_if(m.projectiles, [](const Projectile& s) { return !s.alive; });
}

// Feeds the fighter one input with no movement and its present facing. Shots in flight, bots and
// match_frames are not advanced; the shots added here are moved and tested for hits by the next
// solo_step.
void extra_step(MatchState& m, bool shoot, bool super, bool hyper) {
    if (!m.player) return;
    PlayerState& p = *m.player;
    const size_t before = m.projectiles.size();
    p.apply_input(0.0, 0.0, p.facing, shoot, super, hyper, m.projectiles, nullptr);
    cue_new_shots(m, before);
}

}  // namespace

void reset_hud_bars(HudBars& hud) {
    hud.sb_hp.display = 1.0;
    hud.sb_xp.display = 0.0;
    hud.sb_sup.display = 0.0;
    hud.sb_hyp.display = 0.0;
}

void start_solo_game(MatchState& m, SoloSetup setup) {
    m.player.emplace(SCREEN_W / 2, SCREEN_H / 2, 0, setup.d_char, setup.d_proj, setup.d_super, setup.d_hyper,
                     setup.ap_level, setup.d_accessory, setup.d_pet, setup.active_scripts);
    m.player->name = setup.name;
    m.player->active_items = setup.active_items;

    // The new opponents' art must outlive the new bots; the old bots go with the old art.
    m.bots.clear();
    m.opponents = std::move(setup.opponents);
    const auto bot_area_spot = [] {
        const Rect& a = ARENA_RECT;
        // Keeps each candidate spot at least 80 pixels inside the arena's edges.
        const int x = game_random().randint(a.left() + 80, a.right() - 80);
        const int y = game_random().randint(a.top() + 80, a.bottom() - 80);
        return Vec2{double(x), double(y)};
    };
    // The list of positions to stay clear of holds the fighter alone; bots already placed are not
    // in it.
    const std::vector<Vec2> fighter{Vec2{m.player->x, m.player->y}};
    for (int i = 0; i < NUM_BOTS; ++i) {
        const Vec2 spot = pick_spawn_spot(bot_area_spot, fighter, BOT_SPAWN_CLEARANCE);
        const double x = spot.x, y = spot.y;
        if (!m.opponents.empty()) {
            // Opponents are reused in turn when there are fewer of them than bots: with four, bot
            // 4 wears the art of opponent 0 again.
            const WorldOpponent& o = m.opponents[static_cast<size_t>(i) % m.opponents.size()];
            m.bots.emplace_back(x, y, i, o.char_art.get(), o.proj_art.get(), o.name);
        } else {
            m.bots.emplace_back(x, y, i, nullptr, nullptr, "Bot " + std::to_string(i + 1));
        }
        Bot& b = m.bots.back();
        b.calm_timer = SAFE_START_FRAMES;
        b.spawn_clearance = BOT_SPAWN_CLEARANCE;
    }
    m.projectiles.clear();
    m.particles.clear();
    m.candies.clear();
    m.game_over = false;
    m.match_kills = 0;
    m.match_frames = 0;
    m.survival.reset();
    reset_hud_bars(m.hud);
}

SoloStepResult solo_step(MatchState& m, const FighterInput& in, long long tick, bool enemies_frozen) {
    SoloStepResult out;
    if (!m.player) return out;
    PlayerState& p = *m.player;
    m.match_frames += 1;
    const int hp_before = p.hp;
    const size_t shots_before = m.projectiles.size();
    p.apply_input(in.dx, in.dy, in.facing, in.shoot, in.super, in.hyper, m.projectiles, &m.bots);
    cue_new_shots(m, shots_before);

    // Bots killed from now on wait and come back as the fighter's level says.
    const BotThreat threat = bot_threat(p.level);
    for (Bot& b : m.bots) b.threat = threat;
    // Freezing stops the bots and candies only; the fighter, the shots, the hits and the particles
    // carry on.
    if (!enemies_frozen) {
        const std::vector<PlayerState*> targets{&p};
        for (Bot& b : m.bots) b.update(targets, &m.projectiles, &m.bots, &m.particles);
        step_candies(m, {&*m.player}, tick);
    }
    orbit_shield_and_heal_wave(m);
    // Shots added earlier in this step also move once before they are tested for hits.
    for (Projectile& s : m.projectiles) s.update();
    resolve_hits(m, out);
    burst_and_remove_dead_shots(m);
    for (Particle& pt : m.particles) pt.update();
    std::erase_if(m.particles, [](const Particle& pt) { return !pt.alive; });

    // Compares with the hp at the start of the step, so damage made up by healing within the same
    // step is silent. A fighter that died gets the game-over sound instead.
    if (p.hp < hp_before && p.alive) m.cues.push_back(Sfx::fighter_hurt);
    // Nothing here remembers an earlier report, so the caller must stop stepping once game_over is
    // set, or the death is reported again.
    if (!p.alive) {
        m.game_over = true;
        out.fighter_died = true;
        m.cues.push_back(Sfx::game_over);
    }
    return out;
}

void solo_fire_super(MatchState& m) { extra_step(m, false, true, false); }
void solo_fire_hyper(MatchState& m) { extra_step(m, false, false, true); }
void solo_click_fire(MatchState& m) { extra_step(m, true, false, false); }

bool solo_throw_music_box(MatchState& m) {
    if (!m.player) return false;
    PlayerState& p = *m.player;
    const bool carried = std::find(p.active_items.begin(), p.active_items.end(), "music_box") != p.active_items.end();
    if (!carried || p.music_box_cd > 0) return false;
    p.music_box_cd = 120;
    Projectile box(p.x, p.y, p.facing, PROJ_SPEED * 0.7, 10, 0, false, false, p.pid, nullptr);
    // This flag makes burst_and_remove_dead_shots set off the burst once the box is dead, whether
    // it struck a bot or ended otherwise.
    box.is_music_box = true;
    box.life = 80;
    m.projectiles.push_back(box);
    return true;
}

void apply_candy(PlayerState& p, const Candy& c) {
    if (c.candy_type == "cherry") {
        // Healing stops at max_hp: a fighter at 90 of 100 ends at 100.
        p.hp = std::min(p.max_hp, p.hp + 25);
        p.popup_msg = "+25 HP!";
    } else if (c.candy_type == "speed") {
        // The timer is set, not added to: a second candy with 100 left brings it back to 360, not
        // to 460.
        p.speed_buff_timer = 360;
        p.popup_msg = "SPEED UP!";
    } else if (c.candy_type == "power") {
        p.super_charge = std::min(SUPER_CHARGE_MAX, p.super_charge + 30.0);
        p.popup_msg = "+30% SUPER!";
    } else {
        // Any type not named above gets the shield.
        p.shield_buff_timer = 240;
        p.popup_msg = "INVINCIBLE!";
    }
    p.popup_msg_timer = 60;
}

void music_box_burst(std::vector<Bot>& bots, double x, double y) {
    for (Bot& b : bots) {
        // The range is exclusive: a bot exactly 150 away is untouched.
        if (!b.alive || centre_distance(b.x, b.y, x, y) >= MUSIC_BOX_RANGE) continue;
        // Each bot draws its own number, so one burst can stun some bots and push others, but
        // gives each only one of the two.
        if (game_random().random() < 0.5) {
            b.stun_timer = 180;
        } else {
            // The angle points from the burst to the bot, so the push leads away from it: an
            // offset of (3, 4) gives a velocity of (3, 4), length 5. A bot exactly on the burst
            // has angle 0 and moves towards positive x.
            const double a = std::atan2(b.y - y, b.x - x);
            b.vx = 5 * std::cos(a);
            b.vy = 5 * std::sin(a);
            b.repel_timer = 60;
        }
    }
}

void cursor_hat_burst(std::vector<Bot>& bots, double x, double y) {
    for (Bot& b : bots) {
        if (!b.alive || centre_distance(b.x, b.y, x, y) >= CURSOR_HAT_RANGE) continue;
        // Unlike the music box, the hat leaves nothing to chance: each living bot in range is both
        // stunned and pushed.
        b.stun_timer = 300;
        const double a = std::atan2(b.y - y, b.x - x);
        b.vx = 8 * std::cos(a);
        b.vy = 8 * std::sin(a);
        b.repel_timer = 60;
    }
}
