#include "render/touch_controls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/program_values.h"
#include "combat/tuning.h"
#include "platform/draw.h"
#include "platform/surface.h"

namespace {

class TouchTest : public ::testing::Test {
protected:
    void SetUp() override { set_screen_size(1280, 720); }
    // This frame's pointers: the fingers below, the controls on or off, no mouse button.
    MouseInput pointers() const {
        MouseInput m;
        m.fingers = touches;
        m.touch_controls = controls_on;
        return m;
    }
    VirtualInput read(std::initializer_list<Point> fingers) {
        touches.clear();
        SDL_FingerID id = 1;
        for (Point p : fingers) touches[id++] = p;
        auto v = get_virtual_inputs(pointers());
        EXPECT_TRUE(v.has_value());
        return v.value_or(VirtualInput{});
    }
    std::map<SDL_FingerID, Point> touches;
    bool controls_on = true;
};

constexpr int W = 1280, H = 720;
// Rest centres of the movement and aim sticks.
const Point M{120, H - 120}, A{W - 120, H - 120};

TEST_F(TouchTest, DefaultsWithNoPointer) {
    const VirtualInput v = read({});
    EXPECT_FALSE(v.move_active || v.aim_active || v.shoot || v.super || v.hyper);
    EXPECT_EQ(v.move_pos, M);
    EXPECT_EQ(v.aim_pos, A);
    EXPECT_EQ(v.dx, 0);
    EXPECT_EQ(v.facing, 0);
}

TEST_F(TouchTest, MovementStickZoneAndKnob) {
    // The direction is all or nothing: 10 pixels gives 0, while 16 and 110 pixels both give full
    // length. The knob follows the finger itself, up to 60 pixels from the centre.
    struct Case {
        Point finger;
        bool active;
        double dx, dy;
        Point knob;
    } cases[] = {
        {{M.x + 110, M.y}, true, 1, 0, {M.x + 60, M.y}},   // edge of the zone: full speed, knob 60 out
        {{M.x + 111, M.y}, false, 0, 0, M},                 // just outside: ignored
        {{M.x, M.y - 30}, true, 0, -1, {M.x, M.y - 30}},
        {{M.x + 10, M.y}, true, 0, 0, {M.x + 10, M.y}},    // dead zone: knob moves, fighter does not
        {{M.x - 16, M.y}, true, -1, 0, {M.x - 16, M.y}},
    };
    for (const Case& c : cases) {
        const VirtualInput v = read({c.finger});
        EXPECT_EQ(v.move_active, c.active) << c.finger.x << "," << c.finger.y;
        EXPECT_NEAR(v.dx, c.dx, 1e-12);
        EXPECT_NEAR(v.dy, c.dy, 1e-12);
        EXPECT_EQ(v.move_pos, c.knob) << c.finger.x << "," << c.finger.y;
        EXPECT_FALSE(v.aim_active);
    }
}

TEST_F(TouchTest, AimStickFiresOutsideItsDeadZone) {
    // 15 pixels is still inside the dead zone: the stick counts as held and its knob moves, but it
    // neither shoots nor turns. One pixel more, as in the next reading, does both.
    const VirtualInput rest = read({{A.x + 15, A.y}});
    EXPECT_TRUE(rest.aim_active);
    EXPECT_FALSE(rest.shoot);
    EXPECT_EQ(rest.facing, 0);
    EXPECT_EQ(rest.aim_pos, (Point{A.x + 15, A.y}));

    const VirtualInput fire = read({{A.x, A.y + 16}});
    EXPECT_TRUE(fire.shoot);
    EXPECT_NEAR(fire.facing, 1.5707963267948966, 1e-12);
    EXPECT_EQ(fire.aim_pos, (Point{A.x, A.y + 16}));

    // A diagonal knob position truncates each product toward zero.
    const VirtualInput far = read({{A.x - 90, A.y - 45}});
    // The finger is about 100.6 pixels out, so the knob is held at 60. The products are -53.67 and
    // -26.83, giving offsets of -53 and -26 where rounding would give -54 and -27.
    const double a = std::atan2(-45.0, -90.0);
    EXPECT_EQ(far.aim_pos, (Point{A.x + static_cast<int>(std::cos(a) * 60), A.y + static_cast<int>(std::sin(a) * 60)}));
}

TEST_F(TouchTest, Buttons) {
    EXPECT_TRUE(read({{W - 250, H - 200}}).super);
    EXPECT_TRUE(read({{W - 250 + 35, H - 200}}).super);
    // The drawn centre of the hyper button is 14.1 from its zone's centre.
    EXPECT_TRUE(read({{W - 240, H - 115}}).hyper);
    // Inside the drawn button's left part, but outside every zone.
    const VirtualInput none = read({{W - 285, H - 115}});
    EXPECT_FALSE(none.hyper || none.super || none.aim_active || none.move_active);
}

TEST_F(TouchTest, SeveralFingersAndTheMouse) {
    const VirtualInput v = read({{M.x + 50, M.y}, {A.x, A.y - 40}, {W - 250, H - 200}});
    EXPECT_TRUE(v.move_active);
    EXPECT_TRUE(v.aim_active);
    EXPECT_TRUE(v.super);
    EXPECT_NEAR(v.facing, -1.5707963267948966, 1e-12);

    // The later pointer in one zone replaces the earlier one's values.
    const VirtualInput two = read({{M.x + 50, M.y}, {M.x, M.y + 50}});
    EXPECT_NEAR(two.dx, 0, 1e-12);
    EXPECT_NEAR(two.dy, 1, 1e-12);

    // On desktop a held left button is a pointer too, after the fingers.
    touches.clear();
    MouseInput mouse = pointers();
    mouse.pos = {A.x + 40, A.y};
    mouse.left_held = true;
    const auto ptrs = get_active_pointers(mouse);
    ASSERT_EQ(ptrs.size(), 1u);
    EXPECT_EQ(ptrs[0].first, IS_MOBILE ? "" : "mouse");
    EXPECT_TRUE(get_virtual_inputs(mouse)->shoot);
    mouse.left_held = false;
    EXPECT_TRUE(get_active_pointers(mouse).empty());

    touches[42] = {10, 10};
    EXPECT_EQ(get_active_pointers(pointers()).at(0).first, "finger_42");
}

TEST_F(TouchTest, OffMeansNoReadingAndNoDrawing) {
    controls_on = false;
    touches[1] = M;
    EXPECT_FALSE(get_virtual_inputs(pointers()).has_value());
    SurfacePtr s = make_filled_surface(W, H, Color(255, 255, 255));
    draw_virtual_controls(s.get(), pointers());
    EXPECT_EQ(get_pixel(s.get(), M.x, M.y), Color(255, 255, 255));
    EXPECT_EQ(get_pixel(s.get(), W - 250, H - 130), Color(255, 255, 255));
}

TEST_F(TouchTest, DrawnControls) {
    SurfacePtr s = make_filled_surface(W, H, Color(255, 255, 255));
    draw_virtual_controls(s.get(), pointers());
    EXPECT_EQ(get_pixel(s.get(), M.x, M.y), COL_MID_GRAY);               // knob at rest
    EXPECT_EQ(get_pixel(s.get(), W - 250 - 22, H - 200), Color(255, 204, 0));  // super button
    EXPECT_EQ(get_pixel(s.get(), W - 240, H - 115 + 40), Color(255, 140, 40));  // hyper button
    // The translucent base disc tints the floor slightly.
    const Color base = get_pixel(s.get(), M.x + 45, M.y);
    EXPECT_NE(base, Color(255, 255, 255));
    EXPECT_NE(base, COL_MID_GRAY);

    touches[1] = {M.x + 60, M.y};
    touches[2] = {W - 240, H - 115};
    SurfacePtr t = make_filled_surface(W, H, Color(255, 255, 255));
    draw_virtual_controls(t.get(), pointers());
    EXPECT_EQ(get_pixel(t.get(), M.x + 60, M.y), COL_MID_GRAY);  // knob follows the finger
    EXPECT_NE(get_pixel(t.get(), M.x - 10, M.y), COL_MID_GRAY);
    EXPECT_EQ(get_pixel(t.get(), W - 240, H - 115 + 40), COL_GREEN);  // pressed
}

// A screen-like backdrop: opaque pixels of every colour.
SurfacePtr busy_backdrop(unsigned seed) {
    SurfacePtr s = make_surface(W, H);
    uint32_t v = seed;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            v = v * 1103515245u + 12345u;
            pixel_row(s.get(), y)[x] = 0xFF000000u | v >> 8;
        }
    }
    return s;
}

TEST_F(TouchTest, ControlsAtRestKeptOnALayerArePaintedAsDrawnEachFrame) {
    // At rest (the kept layer), with a stick held and with a button pressed
    // (drawn each time), over different backdrops, twice in a row.
    const std::vector<std::map<SDL_FingerID, Point>> cases = {
        {}, {{1, {M.x + 40, M.y - 20}}}, {{1, {W - 250, H - 200}}}, {}};
    unsigned seed = 3;
    for (const auto& fingers : cases) {
        touches = fingers;
        SurfacePtr kept = busy_backdrop(seed), drawn = busy_backdrop(seed);
        ++seed;
        draw_virtual_controls(kept.get(), pointers());
        set_drawing_caches_enabled(false);
        draw_virtual_controls(drawn.get(), pointers());
        set_drawing_caches_enabled(true);
        bool same = true;
        for (int y = 0; y < H && same; ++y) {
            for (int x = 0; x < W; ++x) same = same && pixel_row(kept.get(), y)[x] == pixel_row(drawn.get(), y)[x];
        }
        EXPECT_TRUE(same) << fingers.size() << " finger(s)";
    }
}

}  // namespace
