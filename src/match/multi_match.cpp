#include "match/multi_match.h"

#include <algorithm>
#include <cmath>

#include "combat/progression.h"
#include "combat/snapshot.h"
#include "match/candy_field.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "net/message_fields.h"
#include "platform/game_random.h"
#include "storage/art_slots.h"
#include "storage/sprite_codec.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Counted in frames. The host's throw and the guest's own gate both use it, so that the two sides
// agree on when the next box may be thrown.
constexpr int MUSIC_BOX_COOLDOWN = 120;

// The play size of each art slot, in art slot order.
constexpr std::array<int, 6> PLAY_SIDES{DRAW_SPRITE_SIZE, DRAW_PROJ_SIZE,      DRAW_SUPER_SIZE,
                                        DRAW_HYPER_SIZE,  DRAW_ACCESSORY_SIZE, DRAW_PET_SIZE};

bool carries(const PlayerState& p, std::string_view item) {
    return std::find(p.active_items.begin(), p.active_items.end(), item) != p.active_items.end();
}

// A music box from the fighter's spot along its facing, as in the solo match.
bool throw_music_box(PlayerState& p, std::vector<Projectile>& shots) {
    // A refusal changes nothing and returns false, so the caller adds no sound.
    if (!carries(p, "music_box") || p.music_box_cd > 0) return false;
    p.music_box_cd = MUSIC_BOX_COOLDOWN;
    Projectile box(p.x, p.y, p.facing, PROJ_SPEED * 0.7, 10, 0, false, false, p.pid, nullptr);
    box.is_music_box = true;
    box.life = 80;
    shots.push_back(box);
    return true;
}

// Dresses the other player's fighter in the bundle's drawings, scripts and items.
void dress_remote(MatchState& m, const json& bundle, const std::string& name) {
    PlayerState& r = *m.remote_player;
    for (size_t i = 0; i < ART_SLOT_NAMES.size(); ++i) {
        // Cleared before the lookup, so a slot that is absent from the bundle or does not decode
        // ends up null instead of keeping an earlier drawing.
        m.remote_art[i].reset();
        const auto it = bundle.find(std::string(ART_SLOT_NAMES[i]));
        if (it == bundle.end() || !it->is_string()) continue;
        SurfacePtr picture = b64_to_surface(it->get_ref<const std::string&>());
        if (picture) m.remote_art[i] = smooth_scale(picture.get(), PLAY_SIDES[i], PLAY_SIDES[i]);
    }
    // The fighter borrows these pointers from remote_art; they have to be set again whenever a
    // slot there is replaced.
    r.d_char = m.remote_art[0].get();
    r.d_proj = m.remote_art[1].get();
    r.d_super = m.remote_art[2].get();
    r.d_hyper = m.remote_art[3].get();
    r.d_accessory = m.remote_art[4].get();
    r.d_pet = m.remote_art[5].get();
    r.name = name;

    r.active_scripts = default_scripts();
    if (const auto it = bundle.find("scripts"); it != bundle.end() && it->is_object()) {
        // Collected apart, so the defaults set above stay in force unless the bundle has at least
        // one script that is text. Once it has, the received set replaces the defaults whole;
        // triggers it lacks are not filled in.
        ActiveScripts scripts;
        for (const auto& [trigger, block] : it->items()) {
            if (block.is_string()) scripts[trigger] = block.get<std::string>();
        }
        if (!scripts.empty()) r.active_scripts = std::move(scripts);
    }
    r.active_items.clear();
    if (const auto it = bundle.find("equipped_items"); it != bundle.end() && it->is_array()) {
        for (const json& item : *it) {
            if (item.is_string()) r.active_items.push_back(item.get<std::string>());
        }
    }
}

// The fighters that bots chase and candies reward, in order: own, then remote.
std::vector<PlayerState*> live_targets(MatchState& m) {
    // The pointers lead into the match's optionals, so the list is good for the current step and
    // must not outlive either fighter.
    std::vector<PlayerState*> out;
    if (m.player && m.player->alive) out.push_back(&*m.player);
    if (m.remote_player && m.remote_player->alive) out.push_back(&*m.remote_player);
    return out;
}

void resolve_host_hits(MatchState& m, bool pvp, HostStepResult& out) {
    const size_t count = m.projectiles.size();
    for (size_t i = 0; i < count; ++i) {
        if (!m.projectiles[i].alive) continue;
        if (m.projectiles[i].owner_id >= 0) {
            Projectile& s = m.projectiles[i];
            const bool own_shot = m.player && s.owner_id == m.player->pid;
            PlayerState* shooter = own_shot ? &*m.player : (m.remote_player ? &*m.remote_player : nullptr);
            for (Bot& b : m.bots) {
                if (!b.alive || !b.get_rect().intersects(s.get_rect())) continue;
                b.take_damage(s.damage);
                s.alive = false;
                m.particles.emplace_back(s.x, s.y, COL_ORANGE, 6);
                if (shooter) shooter->on_hit();
                if (!b.alive) {
                    if (shooter) {
                        shooter->kills += 1;
                        shooter->gain_xp(XP_PER_KILL);
                        // Match levels pay no dust here: only the host's kills do.
                        shooter->level_up_occurred = 0;
                    }
                    if (own_shot) {
                        m.match_kills += 1;
                        out.dust_awards.push_back(DUST_PER_KILL);
                        m.cues.push_back(Sfx::bot_killed);
                    }
                    m.particles.emplace_back(b.x, b.y, COL_RED, 14);
                }
                break;  // a shot hits one bot at most
            }
            if (pvp) {
                for (PlayerState* f : {m.player ? &*m.player : nullptr, m.remote_player ? &*m.remote_player : nullptr}) {
                    if (!f || !f->alive || f->pid == s.owner_id || !s.alive) continue;
                    if (!s.get_rect().intersects(f->get_rect())) continue;
                    f->take_damage(s.damage);  // no shot list: "ON HIT" shots do not answer here
                    s.alive = false;
                    m.particles.emplace_back(s.x, s.y, COL_PINK, 8);
                    // Downing the other player is the duel's kill: the winner's
                    // card counts it (it earns neither dust nor Art Pass XP).
                    if (!f->alive && shooter && shooter != f) shooter->kills += 1;
                }
            }
        } else {
            Projectile& s = m.projectiles[i];
            for (PlayerState* f : {m.player ? &*m.player : nullptr, m.remote_player ? &*m.remote_player : nullptr}) {
                if (!f || !f->alive || !s.get_rect().intersects(f->get_rect())) continue;
                f->take_damage(s.damage);
                s.alive = false;
                m.particles.emplace_back(s.x, s.y, COL_BLUE, 6);
                break;  // the first fighter in the way takes it
            }
        }
    }
}

void simulate(MatchState& m, GameServer& server, const MultiInput& in, long long tick, bool pvp,
              HostStepResult& out) {
    PlayerState& p = *m.player;
    if (in.music_box && throw_music_box(p, m.projectiles)) m.cues.push_back(Sfx::music_box);
    const FighterInput& f = in.fighter;
    const size_t shots_before = m.projectiles.size();
    p.apply_input(f.dx, f.dy, f.facing, f.shoot, f.super, f.hyper, m.projectiles, &m.bots);
    if (m.projectiles.size() > shots_before) m.cues.push_back(Sfx::shot);
    p.level_up_occurred = 0;  // the networked match pays no level-up dust

    const json ci = server.get_client_input();
    if (ci.is_object() && !ci.empty() && m.remote_player) {
        PlayerState& r = *m.remote_player;
        r.apply_input(field_number(ci, "dx", 0.0), field_number(ci, "dy", 0.0), field_number(ci, "f", 0.0),
                      field_flag(ci, "sh", false), field_flag(ci, "su", false), field_flag(ci, "hy", false),
                      m.projectiles, &m.bots);
        r.level_up_occurred = 0;
        if (server.get_music_box_request()) throw_music_box(r, m.projectiles);
        // Answered in the states, so the guest knows which of its inputs this
        // position already holds. A guest that numbers nothing gets no answer.
        m.guest_input_ack = GuestPrediction::read_input_number(ci, "seq");
    }

    const std::vector<PlayerState*> targets = live_targets(m);
    for (Bot& b : m.bots) b.update(targets, &m.projectiles, &m.bots, &m.particles);
    step_candies(m, targets, tick);
    for (Projectile& s : m.projectiles) s.update();
    const int hp_before = p.hp;
    resolve_host_hits(m, pvp, out);
    if (p.hp < hp_before && p.alive) m.cues.push_back(Sfx::fighter_hurt);
    // No music-box or cursor-hat bursts in a networked match: such shots just end.
    std::erase_if(m.projectiles, [](const Projectile& s) { return !s.alive; });
    for (Particle& pt : m.particles) pt.update();
    std::erase_if(m.particles, [](const Particle& pt) { return !pt.alive; });
}

}  // namespace

void start_multi_game(MatchState& m, const MultiSetup& setup) {
    const int x = setup.is_host ? SCREEN_W / 3 : 2 * SCREEN_W / 3;
    const SoloSetup& own = setup.own;
    m.player.emplace(x, SCREEN_H / 2, setup.is_host ? 0 : 1, own.d_char, own.d_proj, own.d_super, own.d_hyper,
                     own.ap_level, own.d_accessory, own.d_pet, own.active_scripts);
    m.player->name = own.name;
    m.player->active_items = own.active_items;

    // Art Pass level 1: the other player's fighter never uses a hyper here.
    m.remote_player.emplace(SCREEN_W - x, SCREEN_H / 2, setup.is_host ? 1 : 0);
    m.remote_player->name = "";
    dress_remote(m, setup.other_sprites.is_object() ? setup.other_sprites : json::object(), setup.other_name);

    m.bots.clear();
    m.opponents.clear();
    if (!setup.pvp) {
        const Rect& a = ARENA_RECT;
        for (int i = 0; i < NUM_BOTS; ++i) {
            const int bx = game_random().randint(a.left() + 80, a.right() - 80);
            const int by = game_random().randint(a.top() + 80, a.bottom() - 80);
            m.bots.emplace_back(bx, by, i);
        }
    }
    m.projectiles.clear();
    m.particles.clear();
    m.candies.clear();
    m.game_over = false;
    m.match_kills = 0;
    m.is_paused = false;
    m.smoother.reset();
    m.prediction.reset();
    m.guest_input_ack.reset();
}

ordered_json encode_state(const MatchState& m) {
    ordered_json s;
    s["type"] = "state";
    s["p0"] = m.player ? m.player->to_dict() : ordered_json(nullptr);
    s["p1"] = m.remote_player ? m.remote_player->to_dict() : ordered_json(nullptr);
    ordered_json bots = ordered_json::array();
    for (const Bot& b : m.bots) bots.push_back(b.to_dict());
    s["bots"] = std::move(bots);
    ordered_json projs = ordered_json::array();
    for (const Projectile& p : m.projectiles) projs.push_back(p.to_dict());
    s["projs"] = std::move(projs);
    // Extra to the older protocol (whose guests ignore it): the candies lying
    // in the arena, so the guest sees what its fighter can pick up.
    ordered_json candies = ordered_json::array();
    for (const Candy& c : m.candies) {
        if (c.alive) candies.push_back(c.to_dict());
    }
    s["candies"] = std::move(candies);
    // Also extra: the last guest input applied and the haste its fighter has
    // left, which the guest's own prediction starts from.
    if (m.guest_input_ack && m.remote_player) {
        s["ack"] = *m.guest_input_ack;
        s["haste"] = m.remote_player->speed_buff_timer;
    }
    return s;
}

namespace {

// The guest's candies from a state's list. A candy that went away was picked
// up: the pick-up burst shows where, and the own fighter's take sounds.
void mirror_candies(MatchState& m, const json& records) {
    std::vector<Candy> now = snapshot::rebuild_candies(m.candies, records);
    for (const Candy& old : m.candies) {
        const bool kept = std::any_of(now.begin(), now.end(), [&](const Candy& c) { return c.cid == old.cid; });
        if (kept || !old.alive) continue;
        m.particles.emplace_back(old.x, old.y, Color(255, 215, 0), 10);
        if (m.player && m.player->alive && std::hypot(m.player->x - old.x, m.player->y - old.y) < 48) {
            m.cues.push_back(Sfx::candy);
        }
    }
    m.candies = std::move(now);
}

}  // namespace

int apply_state(MatchState& m, const json& s, bool* own_applied) {
    if (own_applied) *own_applied = false;
    if (!s.is_object()) return -1;
    if (const auto it = s.find("p1"); it != s.end() && !it->is_null() && m.player) {
        const bool applied = m.player->from_dict(*it);
        if (own_applied) *own_applied = applied;
    }
    int frame = -1;
    if (const auto it = s.find("p0"); it != s.end() && m.remote_player) {
        if (m.remote_player->from_dict(*it)) frame = m.remote_player->ftick;
    }
    if (const auto it = s.find("bots"); it != s.end()) snapshot::apply_bot_records(m.bots, *it);
    if (const auto it = s.find("projs"); it != s.end()) {
        m.projectiles = snapshot::rebuild_projectiles(*it);
        for (Projectile& p : m.projectiles) {
            if (p.owner_id == 1 && m.player) p.sprite = m.player->d_proj;
            else if (p.owner_id == 0 && m.remote_player) p.sprite = m.remote_player->d_proj;
            else p.sprite = nullptr;
        }
    }
    // An older host sends no candies: the guest then shows none.
    if (const auto it = s.find("candies"); it != s.end() && it->is_array()) mirror_candies(m, *it);
    return frame;
}

bool multi_match_over(const MatchState& m, bool pvp) {
    if (!m.player) return false;
    const bool own_down = !m.player->alive;
    const bool remote_down = m.remote_player && !m.remote_player->alive;
    if (pvp) return own_down || remote_down;
    // In co-op a fallen fighter does not end the match while the other still stands.
    if (m.remote_player) return own_down && remote_down;
    return own_down;
}

void host_set_paused(MatchState& m, GameServer& server, bool paused) {
    // Sets the host's own flag and tells the guest, who takes its pause from the host and never
    // sets it alone.
    m.is_paused = paused;
    server.send_to_client({{"type", "pause"}, {"val", paused}});
}

HostStepResult host_step(MatchState& m, GameServer& server, const MultiInput& in, long long tick, bool pvp) {
    HostStepResult out;
    if (!m.player || m.game_over) return out;
    // 1. The guest's requests, paused or not.
    if (server.get_pause_request()) host_set_paused(m, server, true);
    // Tested after the pause request, so if both are waiting in one frame the match ends up
    // running.
    if (server.get_resume_request()) host_set_paused(m, server, false);
    if (server.get_disconnect_request()) {
        // Leaving here skips the simulation, the state and the end test: a quit does not count as
        // a finished match.
        m.is_paused = false;
        out.session_ended = true;
        return out;
    }
    // 2. The simulation.
    if (!m.is_paused) simulate(m, server, in, tick, pvp, out);
    // 3. A state on every second frame, paused or not.
    m.net_frame_counter += 1;
    // The counter is not restarted per match: going from 7 to 8 sends a state, from 8 to 9 does
    // not.
    const bool sent = m.net_frame_counter % 2 == 0;
    if (sent) server.send_state(encode_state(m));
    // 4. The end.
    if (multi_match_over(m, pvp)) {
        m.game_over = true;
        out.match_over = true;
        m.cues.push_back(Sfx::game_over);
        // No more states follow the end: the guest must see this one.
        if (!sent) server.send_state(encode_state(m));
    }
    return out;
}

GuestStepResult guest_step(MatchState& m, GameClient& client, const MultiInput& in) {
    GuestStepResult out;
    if (!m.player || m.game_over) return out;
    // 1-2. The host decides the pause; its "disconnect" ends the session.
    m.is_paused = client.pause_state();
    if (client.disconnect_requested()) {
        m.is_paused = false;
        out.session_ended = true;
        return out;
    }
    // Without a connection nobody can answer a pause or resume: the guest is
    // never left behind a pause menu it cannot leave.
    if (!client.connected()) m.is_paused = false;

    // 3. This frame's input.
    if (!m.is_paused) {
        PlayerState& p = *m.player;
        // The gate counts down here as the host's copy does in its steps;
        // states do not carry it.
        if (p.music_box_cd > 0) p.music_box_cd -= 1;
        const bool mb = in.music_box && carries(p, "music_box") && p.music_box_cd <= 0;
        if (mb) p.music_box_cd = MUSIC_BOX_COOLDOWN;
        const FighterInput& f = in.fighter;
        // Numbered (an extra key older hosts ignore) and, once the host
        // answers the numbers, acted on here at once.
        const long long seq = m.prediction.record(p, f);
        client.send_input({{"type", "input"}, {"dx", f.dx}, {"dy", f.dy}, {"f", f.facing}, {"sh", f.shoot},
                           {"su", f.super}, {"hy", f.hyper}, {"mb", mb}, {"seq", seq}});
    }

    // 4. The newest state, once.
    if (std::optional<json> s = client.get_state()) {
        const GuestPrediction::Held before = m.prediction.hold(*m.player);
        bool own_applied = false;
        const int frame = apply_state(m, *s, &own_applied);
        const bool predicted = m.prediction.reconcile(*m.player, *s, before, own_applied);
        m.smoother.push(m, frame >= 0 ? frame : (m.smoother.clock() ? int(*m.smoother.clock()) : 0), predicted);
        if (multi_match_over(m, client.pvp_mode())) {
            m.game_over = true;
            out.match_over = true;
            m.smoother.settle();
            m.cues.push_back(Sfx::game_over);
        }
    }
    if (!m.is_paused) {
        m.smoother.advance();
        m.prediction.advance();
    }

    // 5. Sparks, pets and the candies' bobbing: what the host's steps move
    // but the state does not carry.
    if (!m.is_paused) {
        m.player->step_pet();
        if (m.remote_player) m.remote_player->step_pet();
        for (Candy& c : m.candies) c.update();
        for (Particle& pt : m.particles) pt.update();
        std::erase_if(m.particles, [](const Particle& pt) { return !pt.alive; });
    }
    return out;
}
