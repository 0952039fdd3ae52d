#include "match/view_3d.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/num.h"
#include "render/drawn_rect.h"
#include "render/picture_cache.h"
#include "render/scaling.h"
#include "render/stick_figure.h"

// The camera sits CAMERA_BACK behind the fighter along its facing: with facing 0 it has the same y
// and an x smaller by that distance.
ChaseCamera chase_camera(const PlayerState& p) {
    return ChaseCamera{p.x - CAMERA_BACK * std::cos(p.facing), p.y - CAMERA_BACK * std::sin(p.facing), p.facing};
}

std::optional<Projected> project_point(const ChaseCamera& cam, double x, double y, double h) {
    const double dx = x - cam.x, dy = y - cam.y;
    const double c = std::cos(cam.facing), s = std::sin(cam.facing);
    // The offset is turned into the camera's own axes, forwards and sideways. With facing 0, a
    // point 100 ahead in x and 20 further in y has depth 100 and lateral 20.
    const double depth = dx * c + dy * s;
    const double lateral = -dx * s + dy * c;
    // This test must stay ahead of the division, which would blow up as the depth nears zero and
    // mirror points behind the camera.
    if (depth <= CAMERA_NEAR) return std::nullopt;
    const double scale = CAMERA_FOCAL / depth;
    // Heights count downwards: a positive `h` lands below the horizon at mid-screen, a negative
    // one above it, and growing depth pulls both towards the horizon.
    return Projected{num::trunc_int(SCREEN_W / 2 + lateral * scale), num::trunc_int(SCREEN_H / 2 + h * scale), scale};
}

namespace {

// Cuts the segment a-b to the box [x0, x1] x [y0, y1] (Liang-Barsky); false
// when nothing of it is inside.
bool clip_segment(Vec2& a, Vec2& b, double x0, double y0, double x1, double y1) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return false;
    }
    const Vec2 from = a;
    a = Vec2{from.x + t0 * dx, from.y + t0 * dy};
    b = Vec2{from.x + t1 * dx, from.y + t1 * dy};
    return true;
}

// A line between two projected points, cut to the screen with room for its
// width: a point close to the near plane projects thousands of pixels away,
// and the line drawer would walk all of that (and bend it at the limits of
// its coordinates).
void screen_line(SDL_Surface* s, Color c, const Projected& pa, const Projected& pb, int width) {
    Vec2 a{double(pa.x), double(pa.y)}, b{double(pb.x), double(pb.y)};
    const double m = width + 2;
    if (!clip_segment(a, b, -m, -m, s->w + m, s->h + m)) return;
    draw_line(s, c, a, b, width);
}

// A world line at height h. A line that reaches behind the camera is cut where
// it crosses the near plane, so the part in front is still drawn.
void world_line(SDL_Surface* s, const ChaseCamera& cam, Vec2 a, Vec2 b, double h, Color c, int width) {
    const double fc = std::cos(cam.facing), fs = std::sin(cam.facing);
    auto depth = [&](Vec2 p) { return (p.x - cam.x) * fc + (p.y - cam.y) * fs; };
    // A little in front of the near plane, so the cut end still projects.
    constexpr double cut = CAMERA_NEAR + 0.5;
    const double da = depth(a), db = depth(b);
    if (da < cut && db < cut) return;
    if (da < cut) {
        a = Vec2{a.x + (b.x - a.x) * (cut - da) / (db - da), a.y + (b.y - a.y) * (cut - da) / (db - da)};
    } else if (db < cut) {
        b = Vec2{b.x + (a.x - b.x) * (cut - db) / (da - db), b.y + (a.y - b.y) * (cut - db) / (da - db)};
    }
    const auto pa = project_point(cam, a.x, a.y, h);
    const auto pb = project_point(cam, b.x, b.y, h);
    if (!pa || !pb) return;
    screen_line(s, c, *pa, *pb, width);
}

void world_post(SDL_Surface* s, const ChaseCamera& cam, Vec2 at, Color c, int width) {
    const auto floor = project_point(cam, at.x, at.y, FLOOR_HEIGHT);
    const auto top = project_point(cam, at.x, at.y, WALL_TOP_HEIGHT);
    if (!floor || !top) return;
    screen_line(s, c, *floor, *top, width);
}

// A transparent layer with a stick figure on it: the cache's scratch layer
// `slot` when there is a cache, else a new one held in `own`.
SDL_Surface* stick_layer(PictureCache* pictures, int slot, SurfacePtr& own, int layer, double cx, double cy, int size,
                         int ftick, Color ink, int thickness) {
    SDL_Surface* base = nullptr;
    if (pictures) {
        base = pictures->scratch(slot, layer, layer);
    } else {
        own = make_surface(layer, layer);
        base = own.get();
    }
    draw_stick_figure(base, cx, cy, size, ftick, 0, ink, thickness);
    return base;
}

// A drawing scaled into `to`: a kept picture when there is a cache.
void billboard_blit(SDL_Surface* surface, SDL_Surface* art, const Rect& to, int quality, PictureCache* pictures) {
    blit_scaled(surface, art, to, quality, pictures);
}

void hp_bar(SDL_Surface* surface, Point pb, int top_of_figure, double scale, double width, double height,
            double hp, double max_hp) {
    // At scale 1.5 a 50 by 5 bar becomes 75 by 7, and half health fills 37 pixels of it in green.
    // The height never drops below 2, but a width that rounds down to 0 draws nothing.
    const int w = num::floor_int(width * scale);
    const int h = std::max(2, num::floor_int(height * scale));
    if (w <= 0) return;
    const int top = top_of_figure - h - 2;
    draw_rect(surface, COL_RED, Rect{pb.x - w / 2, top, w, h});
    // A maximum of zero shows as an empty bar instead of dividing by zero, and health outside the
    // range is clamped to the bar's ends.
    const double ratio = max_hp > 0 ? std::clamp(hp / max_hp, 0.0, 1.0) : 0.0;
    const int fill = num::floor_int(w * ratio);
    if (fill > 0) draw_rect(surface, COL_GREEN, Rect{pb.x - w / 2, top, fill, h});
}

}  // namespace

void draw_nextbot(SDL_Surface* surface, const PlayerState& p, Point pb, double scale, SDL_Surface* d_char,
                  SDL_Surface* d_acc, SDL_Surface* d_pet, int quality, PictureCache* pictures, bool show_name) {
    const int s = num::floor_int(55 * scale);
    if (s <= 0) return;
    const int left = pb.x - s / 2, top = pb.y - s;
    if (d_char) {
        billboard_blit(surface, d_char, Rect{left, top, s, s}, quality, pictures);
    } else {
        // The figure moves every frame: drawn and scaled anew, on a kept layer.
        SurfacePtr own;
        SDL_Surface* figure = stick_layer(pictures, 0, own, 80, 40, 50, 60, p.ftick, COL_NEAR_BLACK, 3);
        blit_scaled(surface, figure, Rect{left, top, s, s}, quality);
    }
    if (d_acc) billboard_blit(surface, d_acc, Rect{left, top, s, s}, quality, pictures);
    if (d_pet) {
        const int ps = num::floor_int(28 * scale);
        if (ps > 0) {
            const int bob = num::floor_int(std::sin(p.ftick * 0.08) * 4 * scale);
            billboard_blit(surface, d_pet, Rect{pb.x + s / 2 + 5, pb.y - s / 2 + bob, ps, ps}, quality, pictures);
        }
    }
    if (show_name && !p.name.empty()) {
        const TextStyle style{std::max(8, std::min(24, num::floor_int(13 * scale))), true};
        const Point size = text_size(p.name, style);
        // Up close the HP bar grows taller than the gap under the name; the
        // name then rises with the bar's top so the two never overlap.
        const int bar_h = std::max(2, num::floor_int(5 * scale));
        const int name_top = std::min(pb.y - s - size.y - 6, pb.y - s - bar_h - 2 - size.y - 2);
        draw_text(surface, p.name, style, COL_NEAR_BLACK, pb.x - size.x / 2, name_top);
    }
    hp_bar(surface, pb, top, scale, 50, 5, p.hp, p.max_hp);
}

Color bot_ink_3d(const Bot& b) {
    if (b.is_bomber()) return BOT_INK_3D_BOMBER;
    if (b.is_doctor()) return BOT_INK_3D_DOCTOR;
    return COL_RED;
}

void draw_bot_nextbot(SDL_Surface* surface, const Bot& b, Point pb, double scale, int quality, PictureCache* pictures) {
    const int s = num::floor_int(60 * scale);
    if (s <= 0) return;
    const Rect body{pb.x - s / 2, pb.y - s, s, s};
    if (b.d_char) {
        // A world opponent wears the drawing of the profile it stands for, as in the 2-D view.
        billboard_blit(surface, b.d_char, body, quality, pictures);
    } else {
        // Each kind in its own drawing and ink: bombers and doctors read apart from the rest.
        SDL_Surface* base = nullptr;
        SurfacePtr own;
        if (pictures) {
            base = pictures->scratch(1, 60, 60);
        } else {
            own = make_surface(60, 60);
            base = own.get();
        }
        draw_stick_figure(base, 30, 40, 45, b.ftick, b.bid, bot_ink_3d(b), 2, b.bot_type);
        blit_scaled(surface, base, body, quality);
    }
    hp_bar(surface, pb, pb.y - s, scale, 35, 4, b.hp, b.max_hp);
    // Close up its name shows above the bar, while the bot itself stands on
    // the screen (a name at the edge for a bot out of sight reads as another's).
    if (scale >= BOT_NAME_MIN_SCALE && !b.name.empty() && pb.x >= 0 && pb.x < surface->w) {
        const TextStyle style{std::max(9, std::min(18, num::floor_int(11 * scale))), true};
        const Point size = text_size(b.name, style);
        const int bar_h = std::max(2, num::floor_int(4 * scale));
        // A bot at the screen's side keeps its whole name on the screen.
        const int left = std::clamp(pb.x - size.x / 2, 2, std::max(2, surface->w - size.x - 2));
        draw_text(surface, b.name, style, bot_ink_3d(b), left, pb.y - s - bar_h - 4 - size.y);
    }
}

void draw_candy_3d(SDL_Surface* surface, const Candy& c, Point pc, double scale, int quality, PictureCache* pictures) {
    const int s = num::floor_int(c.size * 1.5 * scale);
    if (s <= 0) return;
    // The pick-up as the 2-D view draws it, on a layer of its own, then stood up.
    constexpr int layer = 48;
    SDL_Surface* base = nullptr;
    SurfacePtr own;
    if (pictures) {
        base = pictures->scratch(2, layer, layer);
    } else {
        own = make_surface(layer, layer);
        base = own.get();
    }
    Candy shown = c;
    shown.x = layer / 2;
    shown.y = layer / 2;
    shown.draw(base);
    blit_scaled(surface, base, Rect{pc.x - s / 2, pc.y - s, s, s}, quality);
}

void draw_proj_3d(SDL_Surface* surface, const Projectile& pr, Point pp, double scale, int quality, PictureCache* pictures) {
    if (pr.is_music_box) {
        const int w = num::floor_int(24 * scale), h = num::floor_int(18 * scale);
        if (w > 0) {
            const Rect r{pp.x - w / 2, pp.y - h / 2, w, h};
            draw_rect(surface, Color(180, 130, 70), r, 0, 2);
            draw_drawn_rect(surface, COL_NEAR_BLACK, r, 1);
            return;
        }
    }
    if (pr.sprite) {
        const int size = num::floor_int(24 * scale);
        if (size > 0) {
            billboard_blit(surface, pr.sprite, Rect{pp.x - size / 2, pp.y - size / 2, size, size}, quality, pictures);
            return;
        }
    }
    const int rr = std::max(2, num::floor_int(pr.radius * scale));
    draw_circle(surface, pr.owner_id >= 0 ? COL_ORANGE : COL_BLUE, Vec2{double(pp.x), double(pp.y)}, rr);
    draw_circle(surface, COL_WHITE, Vec2{double(pp.x), double(pp.y)}, std::max(1, rr / 2));
}

void draw_particle_3d(SDL_Surface* surface, Point pp, double scale, Color color, int base_rad) {
    draw_circle(surface, color, Vec2{double(pp.x), double(pp.y)}, std::max(1, num::floor_int(base_rad * scale)));
}

namespace {

// One billboard to draw: what it is (an index into its list) and where.
struct Billboard {
    enum Kind : uint8_t { LOCAL, REMOTE, BOT, CANDY, SHOT, SPARK };
    int key;       // the projected screen y: far first
    int order;     // place in the list as built: equal keys keep it
    Kind kind;
    int base;      // a spark's base radius
    size_t index;  // bot, candy, shot or particle
    Color color;   // a spark's colour
    Projected at;
};

// Whether a circle of radius `r` around `p` can touch a w x h screen.
bool near_screen(Point p, int r, int w, int h) { return p.x + r >= 0 && p.x - r < w && p.y + r >= 0 && p.y - r < h; }

}  // namespace

void draw_3d_game_scene(SDL_Surface* surface, const PlayerState& player, const PlayerState* remote_player,
                        const std::vector<Bot>& bots, const std::vector<Projectile>& projectiles,
                        const std::vector<Particle>& particles, long long, int quality, PictureCache* pictures,
                        const std::vector<Candy>* candies) {
    const int w = SCREEN_W, h = SCREEN_H;
    // The sky over the upper half, the floor below: each pixel written once
    // (the same picture as the sky over everything with the floor on top).
    draw_rect(surface, Color(230, 230, 235), Rect{0, 0, w, h / 2});
    draw_rect(surface, COL_WHITE, Rect{0, h / 2, w, h - h / 2});
    draw_line(surface, COL_NEAR_BLACK, Vec2{0.0, double(h / 2)}, Vec2{double(w), double(h / 2)}, 2);

    const ChaseCamera cam = chase_camera(player);
    const Rect& a = ARENA_RECT;
    const double left = a.left(), right = a.right(), top = a.top(), bottom = a.bottom();
    const int spacing = quality == 0 ? 120 : 60;
    const Color grid(220, 220, 225);
    for (int y = a.top(); y <= a.bottom(); y += spacing) world_line(surface, cam, {left, double(y)}, {right, double(y)}, FLOOR_HEIGHT, grid, 1);
    for (int x = a.left(); x <= a.right(); x += spacing) world_line(surface, cam, {double(x), top}, {double(x), bottom}, FLOOR_HEIGHT, grid, 1);

    const Vec2 corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (double height : {FLOOR_HEIGHT, WALL_TOP_HEIGHT}) {
        for (int i = 0; i < 4; ++i) world_line(surface, cam, corners[i], corners[(i + 1) % 4], height, COL_NEAR_BLACK, 3);
    }
    for (const Vec2& c : corners) world_post(surface, cam, c, COL_NEAR_BLACK, 3);

    // Billboards: far (small screen y) first; equal depths keep the order built
    // here. The list keeps its room from frame to frame (this thread's own).
    thread_local std::vector<Billboard> entries;
    entries.clear();
    auto add = [&](Billboard::Kind kind, const Projected& at, size_t index, int base = 0, Color color = Color()) {
        entries.push_back(Billboard{at.y, static_cast<int>(entries.size()), kind, base, index, color, at});
    };
    if (player.alive) {
        if (const auto pb = project_point(cam, player.x, player.y, FLOOR_HEIGHT)) add(Billboard::LOCAL, *pb, 0);
    }
    if (remote_player && remote_player->alive) {
        if (const auto pb = project_point(cam, remote_player->x, remote_player->y, FLOOR_HEIGHT)) add(Billboard::REMOTE, *pb, 0);
    }
    for (size_t i = 0; i < bots.size(); ++i) {
        const Bot& b = bots[i];
        if (!b.alive) continue;
        if (const auto pb = project_point(cam, b.x, b.y, FLOOR_HEIGHT)) add(Billboard::BOT, *pb, i);
    }
    if (candies) {
        for (size_t i = 0; i < candies->size(); ++i) {
            const Candy& c = (*candies)[i];
            if (!c.alive) continue;
            if (const auto pc = project_point(cam, c.x, c.y, FLOOR_HEIGHT)) add(Billboard::CANDY, *pc, i);
        }
    }
    for (size_t i = 0; i < projectiles.size(); ++i) {
        const Projectile& s = projectiles[i];
        if (!s.alive) continue;
        if (const auto pp = project_point(cam, s.x, s.y, FLIGHT_HEIGHT)) {
            // Wholly off the screen draws nothing: no entry (the largest of the
            // three shapes, with a pixel to spare).
            const int reach = std::max(num::floor_int(24 * pp->scale), std::max(2, num::floor_int(s.radius * pp->scale))) + 1;
            if (near_screen(Point{pp->x, pp->y}, reach, surface->w, surface->h)) add(Billboard::SHOT, *pp, i);
        }
    }
    for (size_t i = 0; i < particles.size(); ++i) {
        const Particle& pt = particles[i];
        if (!pt.alive) continue;
        for (const Particle::Spark& sp : pt.sparks) {
            if (sp.life <= 0) continue;
            if (const auto pp = project_point(cam, sp.x, sp.y, FLIGHT_HEIGHT)) {
                const int base = std::max(1, sp.life / 6 + 1);
                const int r = std::max(1, num::floor_int(base * pp->scale)) + 1;
                if (near_screen(Point{pp->x, pp->y}, r, surface->w, surface->h)) add(Billboard::SPARK, *pp, i, base, sp.color);
            }
        }
    }
    // Sorting by (key, order) is the stable sort by key, without its buffer.
    std::sort(entries.begin(), entries.end(),
              [](const Billboard& l, const Billboard& r) { return l.key != r.key ? l.key < r.key : l.order < r.order; });
    for (const Billboard& e : entries) {
        const Point at{e.at.x, e.at.y};
        switch (e.kind) {
            case Billboard::LOCAL:
                // The player's own name, large in front of the camera, would only hide the way ahead.
                draw_nextbot(surface, player, at, e.at.scale, player.d_char, player.d_accessory, player.d_pet, quality, pictures,
                             false);
                break;
            case Billboard::REMOTE:
                draw_nextbot(surface, *remote_player, at, e.at.scale, remote_player->d_char, remote_player->d_accessory,
                             remote_player->d_pet, quality, pictures);
                break;
            case Billboard::BOT: draw_bot_nextbot(surface, bots[e.index], at, e.at.scale, quality, pictures); break;
            case Billboard::CANDY: draw_candy_3d(surface, (*candies)[e.index], at, e.at.scale, quality, pictures); break;
            case Billboard::SHOT: draw_proj_3d(surface, projectiles[e.index], at, e.at.scale, quality, pictures); break;
            case Billboard::SPARK: draw_particle_3d(surface, at, e.at.scale, e.color, e.base); break;
        }
    }
}
