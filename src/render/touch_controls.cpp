/*
 * Turns touches, and the held mouse on desktop, into movement, aiming and button flags, and draws
 * the controls from that same reading. The reading is worked out afresh on each call, so the drawn
 * knobs match what the input code gets for the same pointers. While nothing is touched, the
 * drawing comes from a prepared layer, which is used only after it has proved to give the same
 * pixels as direct drawing. Otherwise the controls are drawn piece by piece.
 */
#include "render/touch_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/program_values.h"
#include "platform/num.h"
#include "render/palette.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/surface.h"
#include "render/drawn_rect.h"

// The centres are worked out on each call rather than stored, so they follow the current SCREEN_W
// and SCREEN_H.
Point move_stick_center() { return Point{120, SCREEN_H - 120}; }
Point aim_stick_center() { return Point{SCREEN_W - 120, SCREEN_H - 120}; }
// The two buttons stacked with a gap, both above the HUD strip (the bottom 40 pixels).
Point super_button_center() { return Point{SCREEN_W - 250, SCREEN_H - 200}; }
Point hyper_button_center() { return Point{SCREEN_W - 250, SCREEN_H - 105}; }

std::vector<std::pair<std::string, Point>> get_active_pointers(const MouseInput& mouse) {
    std::vector<std::pair<std::string, Point>> out;
    for (const auto& [id, pos] : mouse.fingers) out.emplace_back("finger_" + std::to_string(id), pos);
    if (!IS_MOBILE && mouse.left_held) out.emplace_back("mouse", mouse.pos);
    return out;
}

namespace {

// The knob for a pointer at `p` on a stick centred on `c`: at most 60 out.
Point knob_position(Point c, double angle, double dist) {
    // The knob stops at the travel limit while the finger may go further: a pointer 100 pixels to
    // the right puts the knob 60 to the right. The casts cut fractions toward zero.
    const double k = std::min(dist, double(STICK_MAX_TRAVEL));
    return Point{c.x + static_cast<int>(std::cos(angle) * k), c.y + static_cast<int>(std::sin(angle) * k)};
}

}  // namespace

std::optional<VirtualInput> get_virtual_inputs(const MouseInput& mouse) {
    // An absent result means the controls are off; controls that are on but untouched give a
    // reading with no flags set and both knobs at their centres.
    if (!mouse.touch_controls) return std::nullopt;
    const Point m = move_stick_center(), a = aim_stick_center();
    const Point sb = super_button_center(), hb = hyper_button_center();
    VirtualInput v;
    v.move_pos = m;
    v.aim_pos = a;
    auto dist = [](Point p, Point c) { return std::hypot(double(p.x - c.x), double(p.y - c.y)); };
    // Each pointer claims one zone at most, but the results add up over the loop, so one finger
    // can move while another aims. If two pointers share a stick, the later one sets the knob.
    for (const auto& [id, p] : get_active_pointers(mouse)) {
        // The buttons must be tested before the sticks because the hyper and aim zones overlap. A
        // touch 35 pixels right of the hyper centre is about 96 from the aim centre, inside its
        // radius of 110, and still counts as hyper.
        if (dist(p, sb) <= BUTTON_ZONE_RADIUS) {
            v.super = true;
        } else if (dist(p, hb) <= BUTTON_ZONE_RADIUS) {
            v.hyper = true;
        } else if (const double d = dist(p, m); d <= STICK_ZONE_RADIUS) {
            v.move_active = true;
            const double ang = std::atan2(double(p.y - m.y), double(p.x - m.x));
            v.move_pos = knob_position(m, ang, d);
            // Within the dead zone the stick is active and its knob follows, but dx and dy are
            // left alone. Beyond it the direction has length 1 whatever the distance: 30 right and
            // 40 down gives about 0.6, 0.8.
            if (d > STICK_DEAD_ZONE) {
                v.dx = std::cos(ang);
                v.dy = std::sin(ang);
            }
        } else if (const double d2 = dist(p, a); d2 <= STICK_ZONE_RADIUS) {
            v.aim_active = true;
            const double ang = std::atan2(double(p.y - a.y), double(p.x - a.x));
            v.aim_pos = knob_position(a, ang, d2);
            if (d2 > STICK_DEAD_ZONE) {
                // The angle is in radians with y growing downward, so a positive one points down.
                // An angle of 0 means right and is also the default, so shoot tells whether one
                // was set.
                v.facing = ang;
                v.shoot = true;
            }
        }
    }
    return v;
}

namespace {

void draw_stick(SDL_Surface* s, Point c, Point knob, bool active) {
    draw_circle(s, Color(240, 240, 250, 80), Vec2{double(c.x), double(c.y)}, STICK_BASE_RADIUS);
    draw_drawn_rect(s, COL_NEAR_BLACK,
                    Rect{c.x - STICK_BASE_RADIUS, c.y - STICK_BASE_RADIUS, 2 * STICK_BASE_RADIUS, 2 * STICK_BASE_RADIUS},
                    2);
    const Point k = active ? knob : c;
    draw_circle(s, COL_MID_GRAY, Vec2{double(k.x), double(k.y)}, STICK_KNOB_RADIUS);
    draw_drawn_rect(s, COL_NEAR_BLACK,
                    Rect{k.x - STICK_KNOB_RADIUS, k.y - STICK_KNOB_RADIUS, 2 * STICK_KNOB_RADIUS, 2 * STICK_KNOB_RADIUS},
                    2);
}

void draw_round_button(SDL_Surface* s, Point c, int r, Color fill, int outline, const char* label, int font_size) {
    const Rect box{c.x - r, c.y - r, 2 * r, 2 * r};
    // A corner radius of half the side turns the square box into a disc.
    draw_rect(s, fill, box, 0, r);
    draw_drawn_rect(s, COL_NEAR_BLACK, box, outline);
    draw_text_centered(s, label, TextStyle{font_size, true}, COL_NEAR_BLACK, c.x, c.y);
}

void draw_touch_controls(SDL_Surface* surface, const VirtualInput& v) {
    draw_stick(surface, move_stick_center(), v.move_pos, v.move_active);
    draw_stick(surface, aim_stick_center(), v.aim_pos, v.aim_active);
    draw_round_button(surface, super_button_center(), 30, v.super ? COL_GREEN : Color(255, 204, 0), 2, "SUPER", 10);
    // The hyper button is drawn larger than, and off-centre from, its touch zone.
    draw_round_button(surface, Point{SCREEN_W - 240, SCREEN_H - 115}, 50, v.hyper ? COL_GREEN : Color(255, 140, 40), 3,
                      "HYPER", 18);
}

// The controls untouched look the same every frame: drawn once onto a
// transparent layer of the screen's size and blitted from there by runs.
// That gives the same pixels as drawing them wherever each pixel of the
// layer is opaque or was laid once onto a transparent one; the layer is kept
// only when blitting it matched drawing directly on three backgrounds.
struct RestingControls {
    // The screen size the layer was built for. Zero matches no real screen, so the first use
    // builds it.
    int w = 0, h = 0;
    // True only after all three comparisons passed; until then the layer must not be used.
    bool same = false;
    SurfacePtr layer;
    PictureRuns runs;
};

void make_resting(RestingControls& r, const VirtualInput& v) {
    // The size is recorded and the flag cleared before anything can fail. A failed build is
    // therefore not tried again every frame, only when the screen size changes.
    r = RestingControls{SCREEN_W, SCREEN_H, false, make_surface(SCREEN_W, SCREEN_H), {}};
    if (!r.layer) return;
    draw_touch_controls(r.layer.get(), v);
    r.runs = visible_runs(r.layer.get());
    uint32_t noise = 0x9E3779B9u;
    for (int k = 0; k < 3; ++k) {
        SurfacePtr direct = make_surface(SCREEN_W, SCREEN_H), laid = make_surface(SCREEN_W, SCREEN_H);
        if (!direct || !laid) return;
        for (int y = 0; y < SCREEN_H; ++y) {
            uint32_t* a = pixel_row(direct.get(), y);
            uint32_t* b = pixel_row(laid.get(), y);
            for (int x = 0; x < SCREEN_W; ++x) {
                noise = noise * 1664525u + 1013904223u;
                // Both surfaces start from identical pixels, black, white or noise by round. The
                // shift clears the top byte of the noise, so the OR gives 0xFF there, as in the
                // two plain backgrounds.
                a[x] = b[x] = k == 0 ? 0xFF000000u : k == 1 ? 0xFFFFFFFFu : (0xFF000000u | noise >> 8);
            }
        }
        draw_touch_controls(direct.get(), v);
        blit_runs(laid.get(), r.layer.get(), 0, 0, r.runs);
        for (int y = 0; y < SCREEN_H; ++y) {
            // One differing byte in any row ends the check with the flag still false, and the
            // controls go on being drawn directly.
            if (std::memcmp(pixel_row(direct.get(), y), pixel_row(laid.get(), y), static_cast<size_t>(SCREEN_W) * 4) != 0)
                return;
        }
    }
    r.same = true;
}

}  // namespace

void draw_virtual_controls(SDL_Surface* surface, const MouseInput& mouse) {
    if (!surface) return;
    const std::optional<VirtualInput> v = get_virtual_inputs(mouse);
    if (!v) return;
    // A finger inside a stick's dead zone also ends the rest state, because its knob has moved. A
    // touch outside all four zones does not.
    const bool at_rest = !v->move_active && !v->aim_active && !v->super && !v->hyper;
    // The layer covers exactly one screen, so a surface of another size is drawn directly.
    if (at_rest && drawing_caches_enabled() && surface->w == SCREEN_W && surface->h == SCREEN_H) {
        // Kept across calls and built on the first resting frame, which pays for the three
        // full-screen comparisons; later ones only blit.
        static RestingControls resting;
        if (resting.w != SCREEN_W || resting.h != SCREEN_H) make_resting(resting, *v);
        if (resting.same) {
            blit_runs(surface, resting.layer.get(), 0, 0, resting.runs);
            return;
        }
    }
    draw_touch_controls(surface, *v);
}
