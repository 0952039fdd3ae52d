/*
 * Draws a stick figure from circles and lines sized as fractions of the box height. One swing
 * value, from the sine of the animation counter, moves all four limbs. A style then adds props
 * placed by the head, hips or right hand already worked out for the plain figure. The two prop
 * styles take numbers from the shared random generator, so drawing them changes what its later
 * users get.
 */
#include "render/stick_figure.h"

#include <algorithm>
#include <cmath>

#include "platform/game_random.h"
#include "platform/num.h"
#include "platform/program_values.h"
#include "render/palette.h"
#include "platform/draw.h"

namespace {

// Cuts to whole pixels toward zero; lines that start from the same joint therefore meet at the
// same pixel.
Vec2 ipt(double x, double y) { return Vec2{double(num::trunc_int(x)), double(num::trunc_int(y))}; }

}  // namespace

void draw_stick_figure(SDL_Surface* surface, double cx, double cy, int size, double ft2, int /*bid*/,
                       std::optional<Color> color, int thickness, std::string_view style) {
    if (!surface) return;
    const Color ink = color.value_or(COL_NEAR_BLACK);

    // Proportions of the box.
    const int hr = std::max(4, static_cast<int>(size * 0.16));
    // At size 60 the head radius is 9, the body 19, the arms 15 and the legs 18, each cut to a
    // whole number.
    const int bl = static_cast<int>(size * 0.32);
    const int al = static_cast<int>(size * 0.26);
    const int ll = static_cast<int>(size * 0.3);
    // Stacked down from the top of the box: at size 60 the head's centre is at cy - 19, the neck
    // at cy - 10 and the hips at cy + 9. Legs hanging straight add 1.1 * 18 and end near cy + 29,
    // just inside the box.
    const double hy = cy - num::floor_div(size, 2) + hr + 2;
    const double ny = hy + hr;
    const double hipy = ny + bl;
    const double sy = ny + static_cast<int>(bl * 0.2);
    // Swings up to 0.55 radians either way; a full cycle takes about 42 steps of ft2.
    const double sw = std::sin(ft2 * 0.15) * 0.55;

    // Head and eyes.
    draw_circle(surface, ink, ipt(cx, hy), hr, thickness);
    // At least 2 pixels from the middle, so that a small head still shows two eyes.
    const int eo = std::max(2, hr / 3);
    draw_circle(surface, ink, ipt(cx - eo, hy - 1), 2);
    draw_circle(surface, ink, ipt(cx + eo, hy - 1), 2);
    // Body.
    draw_line(surface, ink, ipt(cx, ny), ipt(cx, hipy), thickness);
    // Arms, swinging against the legs.
    draw_line(surface, ink, ipt(cx, sy),
              ipt(cx - 0.7 * al + std::sin(sw) * 0.5 * al, sy + std::fabs(std::cos(sw)) * 0.8 * al + 0.3 * al),
              thickness);
    // Mirrors the left arm, so both hands move inward and outward together. The point is kept
    // because the doctor's staff is placed by it.
    const Vec2 hand = ipt(cx + 0.7 * al + std::sin(-sw) * 0.5 * al, sy + std::fabs(std::cos(-sw)) * 0.8 * al + 0.3 * al);
    draw_line(surface, ink, ipt(cx, sy), hand, thickness);
    // Legs.
    draw_line(surface, ink, ipt(cx, hipy),
              ipt(cx + std::sin(-sw) * 0.4 * ll, hipy + std::fabs(std::cos(sw)) * 0.6 * ll + 0.5 * ll), thickness);
    // Cosine is the same for sw and -sw, so the feet stay level while they swing apart and cross.
    draw_line(surface, ink, ipt(cx, hipy),
              ipt(cx + std::sin(sw) * 0.4 * ll, hipy + std::fabs(std::cos(-sw)) * 0.6 * ll + 0.5 * ll), thickness);

    const int icx = num::trunc_int(cx);
    if (style == "bomber") {
        // A belt of dynamite at the hips, fuses sparking.
        const int bw = static_cast<int>(size * 0.45);
        const int bh = static_cast<int>(bl * 0.5);
        // Puts the belt's lower edge on the hip line.
        const int by = num::trunc_int(hipy) - bh;
        const Rect belt{icx - bw / 2, by, bw, bh};
        draw_rect(surface, Color(139, 69, 19), belt, 0, 3);
        draw_rect(surface, Color(80, 40, 10), belt, 2, 3);
        // floor_div rounds down, so the negative offsets can lie one pixel farther out: a belt 27
        // wide gives -9, -5, 4 and 9.
        const int offsets[4] = {num::floor_div(-bw, 3), num::floor_div(-bw, 6), num::floor_div(bw, 6),
                                num::floor_div(bw, 3)};
        for (int d : offsets) {
            const int sx = icx + d;
            draw_rect(surface, Color(220, 30, 20), Rect{sx - 2, by - 8, 5, 10});
            draw_line(surface, Color(80, 80, 80), Vec2{double(sx), double(by - 8)}, Vec2{double(sx), double(by - 12)},
                      1);
            // Full red with a varying green flickers between orange and yellow. Each call takes
            // four numbers from the generator, one per stick.
            const int g = game_random().randint(180, 255);
            draw_circle(surface, Color(255, g, 0), Vec2{double(sx), double(by - 13)}, 2);
        }
    } else if (style == "doctor") {
        // A plague doctor's beak pointing left, and a staff with a glowing orb.
        const std::vector<Vec2> beak{ipt(cx - hr + 2, hy - 2), ipt(cx - hr - 12, hy + 4), ipt(cx - hr + 2, hy + 6)};
        // Filled before it is outlined, or the fill would cover the inner half of the outline.
        draw_polygon(surface, Color(230, 230, 220), beak, 0);
        draw_polygon(surface, COL_NEAR_BLACK, beak, 1);
        // The staff runs from 8 pixels below the hand to 16 above, and the orb sits over its tip.
        // These distances are fixed and do not grow with `size`.
        draw_line(surface, Color(120, 80, 40), Vec2{hand.x, hand.y + 8}, Vec2{hand.x, hand.y - 16}, 3);
        const int g = game_random().randint(200, 255);
        draw_circle(surface, Color(255, g, 50), Vec2{hand.x, hand.y - 18}, 6);
        draw_circle(surface, Color(255, 255, 200), Vec2{hand.x, hand.y - 18}, 3);
    }
}
