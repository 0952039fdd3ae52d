/*
 * Composes one frame of a match from back to front, so each later layer covers the earlier ones.
 * The scene comes first, in one of two views that share the match's picture cache, and the HUD,
 * touch controls, labels and end overlay follow on top.
 */
#include "match/match_view.h"

#include "match/match_hud.h"
#include "match/view_3d.h"
#include "platform/surface.h"
#include "render/palette.h"
#include "render/touch_controls.h"

void draw_match_view(SDL_Surface* surface, MatchState& m, long long tick, const MouseInput& mouse,
                     const DisplaySettings& display, bool pvp, const std::function<void(SDL_Surface*)>& labels,
                     const SurvivalCard* survival) {
    m.pictures.new_frame();
    // Either view paints every pixel, the background first: the frame loop
    // does not fill the screen before a match.
    if (display.is_3d_mode && m.player) {
        // The scene call dereferences m.player, which is why 3D mode without an own fighter takes
        // the top-down branch.
        fill(surface, COL_BG);
        draw_3d_game_scene(surface, *m.player, m.remote_player ? &*m.remote_player : nullptr, m.bots, m.projectiles,
                           m.particles, tick, display.graphics_quality, &m.pictures, &m.candies);
    } else {
        draw_2d_scene(surface, m, display.graphics_quality, &m.pictures);
    }
    if (m.player) draw_hud(surface, *m.player, m.hud);
    draw_virtual_controls(surface, mouse);
    if (labels) labels(surface);
    // A survival card passed along with pvp is dropped here.
    if (m.game_over && m.player) draw_game_over(surface, *m.player, tick, pvp, pvp ? nullptr : survival);
}

void draw_2d_scene(SDL_Surface* surface, const MatchState& m, int quality, PictureCache* pictures) {
    draw_arena(surface, pictures);
    // Candies lie on the floor, under everyone.
    for (const Candy& c : m.candies) {
        if (c.alive) c.draw(surface);
    }
    for (const Bot& b : m.bots) b.draw(surface, &m.bots);
    // A downed fighter stays in its optional, so alive is tested as well. The own fighter comes
    // second and stays visible where the two overlap.
    if (m.remote_player && m.remote_player->alive) m.remote_player->draw(surface);
    if (m.player && m.player->alive) m.player->draw(surface);
    for (const Projectile& s : m.projectiles) s.draw(surface, quality, pictures);
    for (const Particle& p : m.particles) p.draw(surface);
}
