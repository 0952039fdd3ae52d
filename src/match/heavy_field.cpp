/*
 * Fills a match by arithmetic on loop counters, so starting positions come out the same on each
 * run and measurements compare like with like. The drawings stay owned by HeavyFieldArt and are
 * handed on as bare pointers. start_heavy_field() builds on an ordinary solo match and then
 * replaces or adds to its lists; refill_heavy_field() later copies fighters and lists back from a
 * kept match and leaves the rest of the state as it is.
 */
#include "match/heavy_field.h"

#include <string>
#include <string_view>

#include "combat/tuning.h"
#include "match/solo_match.h"
#include "platform/draw.h"
#include "render/palette.h"

SurfacePtr field_blob(int side, Color c) {
    SurfacePtr s = make_surface(side, side);
    draw_circle(s.get(), c, Vec2{side / 2.0, side / 2.0}, side / 2.0 - 1);
    draw_circle(s.get(), COL_NEAR_BLACK, Vec2{side / 2.0, side / 2.0}, side / 2.0 - 1, 2);
    // A stroke across, so a drawing turned the wrong way shows.
    draw_line(s.get(), COL_WHITE, Vec2{side * 0.2, side * 0.3}, Vec2{side * 0.8, side * 0.6}, 3);
    return s;
}

HeavyFieldArt::HeavyFieldArt() {
    // The index is the art slot: 0 fighter, 1 shot, 2 super, 3 hyper, 4 accessory, 5 pet.
    // start_heavy_field() relies on this order.
    const int sizes[6] = {DRAW_SPRITE_SIZE, DRAW_PROJ_SIZE, DRAW_SUPER_SIZE, DRAW_HYPER_SIZE, DRAW_ACCESSORY_SIZE, DRAW_PET_SIZE};
    const Color own_c[6] = {COL_BLUE, COL_RED, COL_ORANGE, COL_PINK, COL_GOLD, COL_GREEN};
    const Color other_c[6] = {COL_CYAN, COL_PURPLE, COL_RED, COL_BLUE, COL_GREEN, COL_ORANGE};
    for (int i = 0; i < 6; ++i) {
        own[i] = field_blob(sizes[i], own_c[i]);
        other[i] = field_blob(sizes[i], other_c[i]);
    }
}

void start_heavy_field(MatchState& m, const HeavyFieldArt& art) {
    SoloSetup setup;
    setup.name = "Heavy";
    setup.ap_level = 30;
    setup.d_char = art.own[0].get();
    setup.d_proj = art.own[1].get();
    setup.d_super = art.own[2].get();
    setup.d_hyper = art.own[3].get();
    setup.d_accessory = art.own[4].get();
    setup.d_pet = art.own[5].get();
    start_solo_game(m, std::move(setup));
    m.player->god_mode = true;
    m.player->super_unlocked = true;
    m.remote_player.emplace(900, 420, 1, art.other[0].get(), art.other[1].get(), art.other[2].get(),
                            art.other[3].get(), 30, art.other[4].get(), art.other[5].get());
    m.remote_player->name = "Rival";
    m.remote_player->god_mode = true;
    const std::string_view kinds[6] = {BOT_STANDARD, BOT_BOMBER, BOT_DOCTOR, BOT_STANDARD, BOT_BOMBER, BOT_DOCTOR};
    // Cleared first, so the field holds six bots whatever the solo start put there.
    m.bots.clear();
    for (int i = 0; i < 6; ++i) {
        m.bots.emplace_back(200 + i * 170, 180 + (i % 3) * 150, i, i == 3 ? art.other[0].get() : nullptr, nullptr, "",
                            std::string(kinds[i]));
    }
    for (int i = 0; i < 300; ++i) {
        // Six kinds take turns, 50 shots of each: 0 to 2 use the drawings own[1] to own[3], 3 is a
        // bot's, 4 is plain and 5 is special. Shot 40 is kind 4, at x 60 + 1480 % 1160 = 380 and y
        // 60 + 2120 % 600 = 380.
        const int kind = i % 6;
        const bool mine = kind != 3;
        SDL_Surface* sprite = kind < 3 ? art.own[1 + kind].get() : nullptr;
        m.projectiles.emplace_back(60 + (i * 37) % 1160, 60 + (i * 53) % 600, i * 0.37, mine ? 7.5 : 5.0,
                                   mine ? 8 : 5, mine ? 12 : 8, kind == 1, kind == 2, mine ? i % 2 : -1, sprite);
        Projectile& p = m.projectiles.back();
        p.life = 1000000;
        // Kind 5 leaves a remainder of 5 or 11 by 12, so music boxes and cursor hats alternate, 25
        // of each.
        if (kind == 5) (i % 12 == 5 ? p.is_music_box : p.is_cursor_hat) = true;
    }
    for (int i = 0; i < 64; ++i) {
        m.particles.emplace_back(80 + (i * 71) % 1120, 80 + (i * 43) % 560, i % 2 ? COL_RED : COL_ORANGE, 14);
    }
    for (int i = 0; i < 3; ++i) m.candies.emplace_back(300 + i * 200, 200);
}

void refill_heavy_field(MatchState& m, const MatchState& start) {
    m.player = start.player;
    m.remote_player = start.remote_player;
    m.bots = start.bots;
    m.projectiles = start.projectiles;
    m.particles = start.particles;
    m.candies = start.candies;
}
