// The kept shapes, text, pictures and arena floor change nothing on screen:
// frames of a busy match drawn with them and without them are the same to the
// pixel, in the top-down view, the chase view and a guest's view.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "combat/combat_test_util.h"
#include "match/heavy_field.h"
#include "match/match_hud.h"
#include "match/match_view.h"
#include "match/multi_match.h"
#include "match/solo_match.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "render/picture_cache.h"
#include "render/scaling.h"

namespace frame_caches_test {

uint64_t pixels_hash(const SDL_Surface* s) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < s->h; ++y) {
        const uint32_t* row = pixel_row(s, y);
        for (int x = 0; x < s->w; ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
}

// Empty when the two surfaces hold the same pixels, else where they first differ.
std::string first_difference(const SDL_Surface* a, const SDL_Surface* b) {
    if (a->w != b->w || a->h != b->h) return "sizes differ";
    for (int y = 0; y < a->h; ++y) {
        const uint32_t* ra = pixel_row(a, y);
        const uint32_t* rb = pixel_row(b, y);
        for (int x = 0; x < a->w; ++x) {
            if (ra[x] != rb[x]) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): %08x with the caches, %08x without", x, y, ra[x], rb[x]);
                return text;
            }
        }
    }
    return "";
}

// Draws `draw` twice from the same generator state, without and then with
// the caches (drawing a bomber's fuse takes numbers from the game's generator).
void draw_both_ways(SDL_Surface* with, SDL_Surface* without, const std::function<void(SDL_Surface*)>& draw) {
    const GameRandom::State before = game_random().save();
    set_drawing_caches_enabled(false);
    draw(without);
    const GameRandom::State after = game_random().save();
    game_random().restore(before);
    set_drawing_caches_enabled(true);
    draw(with);
    EXPECT_TRUE(game_random().save() == after) << "the caches took other numbers from the game's generator";
}

class FrameCachesTest : public CombatTest {
protected:
    void TearDown() override { set_drawing_caches_enabled(true); }
};

struct ViewCase {
    bool view_3d;
    int quality;
};

class BusySoloFrames : public FrameCachesTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(BusySoloFrames, AreTheSameWithAndWithoutTheCaches) {
    const ViewCase vc = GetParam();
    {
        SCOPED_TRACE(std::string(vc.view_3d ? "3-D" : "2-D") + " view at quality " + std::to_string(vc.quality));
        game_random().seed(77);
        const HeavyFieldArt art;
        MatchState m;
        start_heavy_field(m, art);
        SurfacePtr with = make_surface(1280, 720), without = make_surface(1280, 720);
        DisplaySettings display;
        display.is_3d_mode = vc.view_3d;
        display.graphics_quality = vc.quality;
        MouseInput mouse;
        mouse.pos = {900, 300};
        std::set<uint64_t> seen;
        for (int f = 0; f < 12; ++f) {
            FighterInput in;
            in.dx = f % 8 < 4 ? 1 : -1;
            in.dy = 0.3;
            in.facing = 0.3 + 0.53 * f;  // the chase camera turns all the way round
            in.shoot = true;
            in.super = f % 5 == 0;
            solo_step(m, in, f + 1, false);
            const HudBars hud = m.hud;  // the HUD eases its bars once a drawn frame
            draw_both_ways(with.get(), without.get(), [&](SDL_Surface* s) {
                m.hud = hud;
                fill(s, COL_BG);
                draw_match_view(s, m, f + 1, mouse, display);
            });
            const std::string diff = first_difference(with.get(), without.get());
            ASSERT_EQ(diff, "") << "frame " << f;
            seen.insert(pixels_hash(with.get()));
        }
        EXPECT_EQ(seen.size(), 12u) << "every frame shows the match moving on";
        EXPECT_GT(m.pictures.kept_bytes(), 0u) << "the drawings were kept for the next frames";
        EXPECT_GT(m.projectiles.size(), 200u) << "the field stayed busy";
    }
}

INSTANTIATE_TEST_SUITE_P(EachViewAndQuality, BusySoloFrames,
                         ::testing::Values(ViewCase{false, 0}, ViewCase{false, 2}, ViewCase{false, 3},
                                           ViewCase{true, 0}, ViewCase{true, 2}, ViewCase{true, 3}),
                         [](const ::testing::TestParamInfo<ViewCase>& info) {
                             return std::string(info.param.view_3d ? "chase_view" : "top_down") + "_quality_" +
                                    std::to_string(info.param.quality);
                         });

TEST_F(FrameCachesTest, GuestFramesAreTheSameWithAndWithoutTheCaches) {
    game_random().seed(91);
    const HeavyFieldArt art;
    MatchState host, guest, busy;
    MultiSetup hs, gs;
    hs.is_host = true;
    gs.is_host = false;
    start_multi_game(host, hs);
    start_multi_game(guest, gs);
    start_heavy_field(busy, art);
    host.projectiles = busy.projectiles;
    host.particles = busy.particles;
    SurfacePtr with = make_surface(1280, 720), without = make_surface(1280, 720);
    MouseInput mouse;
    std::set<uint64_t> seen;
    for (int f = 0; f < 12; ++f) {
        for (Projectile& p : host.projectiles) p.update();
        for (Bot& b : host.bots) b.ftick += 1;
        host.player->ftick += 2;
        host.player->x += 2;
        // The state as the guest receives it: written out and read back.
        ASSERT_GE(apply_state(guest, nlohmann::json::parse(encode_state(host).dump())), 0);
        guest.smoother.push(guest, 2 * (f + 1));
        guest.smoother.advance();
        StateSmoother::Placement placed(guest.smoother, guest);
        const HudBars hud = guest.hud;
        draw_both_ways(with.get(), without.get(), [&](SDL_Surface* s) {
            guest.hud = hud;
            fill(s, COL_BG);
            draw_match_view(s, guest, f + 1, mouse, DisplaySettings{}, false);
        });
        ASSERT_EQ(first_difference(with.get(), without.get()), "") << "frame " << f;
        seen.insert(pixels_hash(with.get()));
    }
    EXPECT_EQ(seen.size(), 12u);
    EXPECT_GT(guest.projectiles.size(), 200u);
}

// Kept shapes are laid down wherever the drawing layer would put them,
// including partly off the surface, and text and scaled pictures too.
TEST_F(FrameCachesTest, ShapesTextAndPicturesMatchTheDrawingLayerAtEveryPlace) {
    struct Place {
        int x, y;
    };
    const Place places[] = {{50, 40}, {0, 0}, {-7, 13}, {13, -9}, {195, 95}, {210, 30}, {-40, -40}, {100, 130}};
    SurfacePtr with = make_filled_surface(220, 140, COL_BG), without = make_filled_surface(220, 140, COL_BG);
    SurfacePtr art = field_blob(30, COL_ORANGE);
    for (const Place& p : places) {
        SCOPED_TRACE("at " + std::to_string(p.x) + ", " + std::to_string(p.y));
        PictureCache pictures;
        draw_both_ways(with.get(), without.get(), [&](SDL_Surface* s) {
            for (int r : {1, 2, 5, 12, 33}) draw_circle(s, COL_RED, Vec2{double(p.x), double(p.y) + r}, r);
            draw_circle(s, COL_BLUE, Vec2{p.x + 0.4, p.y + 0.6}, 6.5);
            draw_rect(s, COL_GREEN, Rect{p.x, p.y, 32, 5}, 0, 2);
            draw_rect(s, COL_PURPLE, Rect{p.x - 3, p.y + 8, 61, 37}, 0, 12);
            draw_rect(s, COL_NEAR_BLACK, Rect{p.x - 3, p.y + 8, 61, 37}, 3, 12);
            draw_rect(s, COL_GOLD, Rect{p.x + 5, p.y + 50, 9, 9}, 2, 20);  // the radius is cut to the box
            draw_text(s, "Kills: 12", TextStyle{13, true}, COL_NEAR_BLACK, p.x, p.y + 20);
            draw_text_centered(s, "HP 64/100", TextStyle{12}, COL_WHITE, p.x, p.y + 60);
            pictures.new_frame();
            blit_scaled(s, art.get(), Rect{p.x, p.y, 47, 47}, 2, &pictures);
            blit_scaled(s, art.get(), Rect{p.x + 20, p.y + 5, 11, 11}, 0, &pictures);
        });
        ASSERT_EQ(first_difference(with.get(), without.get()), "");
    }
    // Something was drawn: the surfaces are not still plain background.
    int changed = 0;
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 220; ++x) changed += get_pixel(with.get(), x, y) != COL_BG;
    EXPECT_GT(changed, 5000);
}

TEST_F(FrameCachesTest, AKeptPictureFollowsItsSourceWhenTheSourceIsRedrawn) {
    PictureCache pictures;
    SurfacePtr src = make_filled_surface(20, 20, COL_RED);
    pictures.new_frame();
    SDL_Surface* first = pictures.scaled(src.get(), 40, 40, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(get_pixel(first, 20, 20), COL_RED);
    EXPECT_EQ(pictures.scaled(src.get(), 40, 40, 2), first) << "kept, not made again";
    // The same picture redrawn (the other player sent new art into the same surface).
    fill(src.get(), COL_BLUE);
    pictures.new_frame();
    SDL_Surface* second = pictures.scaled(src.get(), 40, 40, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(get_pixel(second, 20, 20), COL_BLUE);
    // Each size and quality is a picture of its own.
    EXPECT_EQ(pictures.scaled(src.get(), 10, 10, 0)->w, 10);
    EXPECT_EQ(pictures.scaled(src.get(), 0, 10, 0), nullptr);
    EXPECT_EQ(pictures.scaled(nullptr, 10, 10, 0), nullptr);
    // Turned shot art: a quarter turn of a picture that is red on its left half.
    SurfacePtr half = make_surface(10, 10);
    fill_rect(half.get(), Rect{0, 0, 5, 10}, COL_RED);
    SDL_Surface* turned = pictures.turned(half.get(), 3, 2, 90.0);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->w, 30);
    EXPECT_EQ(get_pixel(turned, 15, 25), COL_RED) << "left turns to bottom";
    EXPECT_EQ(get_pixel(turned, 15, 4).a, 0);
    pictures.clear();
    EXPECT_EQ(pictures.kept_bytes(), 0u);
}

TEST_F(FrameCachesTest, TheKeptArenaFloorIsDrawnAgainForANewScreenSize) {
    PictureCache pictures;
    const Point sizes[] = {{1280, 720}, {1024, 600}, {1280, 720}};
    for (const Point& size : sizes) {
        SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y));
        set_screen_size(size.x, size.y);
        SurfacePtr with = make_surface(size.x, size.y), without = make_surface(size.x, size.y);
        for (int frame = 0; frame < 2; ++frame) {
            draw_both_ways(with.get(), without.get(), [&](SDL_Surface* s) {
                fill(s, COL_BG);
                draw_arena(s, &pictures);
            });
            ASSERT_EQ(first_difference(with.get(), without.get()), "");
        }
        // The floor reaches the new arena's edge: its outline is there.
        const Rect& a = ARENA_RECT;
        EXPECT_EQ(get_pixel(with.get(), a.centerx(), a.bottom() - 1), COL_ARENA_BORDER);
        EXPECT_EQ(get_pixel(with.get(), a.centerx(), a.bottom() + 2), COL_BG);
    }
}

}  // namespace frame_caches_test
