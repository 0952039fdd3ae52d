// What a new player meets in the first hour, through the real frame loop and
// real events: leaving the studio (Escape, a tab, the window's close button,
// the drawing phase) keeps the strokes, the menu shows the fighter as saved,
// the ready overlay of an abandoned FIGHT! does not come back, AI pictures
// that arrive after the studio closed reach the menu, and deleting a profile
// asks first.
#include <gtest/gtest.h>

#include "app/app_fixture.h"

#include <chrono>
#include <functional>
#include <thread>

#include "app/game_app.h"
#include "platform/headless_host.h"
#include "app/locker_rule.h"
#include "app/nav_actions.h"
#include "online/lobby_test_support.h"
#include "platform/program_values.h"
#include "render/top_nav.h"
#include "screens/main_menu.h"
#include "screens/profile_screen.h"
#include "studio/image_endpoint.h"
#include "storage/sprite_codec.h"
#include "studio/preset_overlay.h"

using namespace std::chrono_literals;

namespace {

using app_events::centre;
using app_events::key_down;
using app_events::left_press;
using app_events::left_release;
using app_events::text_input;

// The palette's second and third swatches.
constexpr Color STROKE_RED{230, 60, 80};
constexpr Color STROKE_BLUE{60, 120, 255};

bool near_colour(Color a, Color b, int tolerance = 40) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// An image service that holds every request until released, then answers
// with a plain green picture.
struct HeldGreenImages {
    SurfacePtr green = make_filled_surface(256, 256, Color(0, 200, 0));
    std::string green_b64 = surface_to_b64(green.get()).value_or("");
    studio_test::ImageEndpoint service{[this](int, const httplib::Request&, httplib::Response& res) {
        service.hold(20s);
        studio_test::ImageEndpoint::answer_image(res, green_b64);
    }};
    studio_test::ScopedEnv url{"GITHUB_MODELS_URL", service.base_url()};
    studio_test::ScopedEnv token{"GITHUB_TOKEN", "test-token"};
};

class FirstHourTest : public GameAppFixture {
protected:
    // In the open studio: the load list, then the built-in preset `name`,
    // which starts its AI pictures.
    void click_builtin_preset(const std::string& name) {
        app.run_frame();
        click(centre(*st().canvas->layout().load_preset));
        ASSERT_TRUE(st().canvas->preset_overlay().is_open());
        app.run_frame();  // the rows are drawn
        std::optional<Rect> row;
        for (const PresetRowRect& r : st().canvas->preset_overlay().rows()) {
            if (r.is_builtin && r.name == name) row = r.rect;
        }
        ASSERT_TRUE(row) << name;
        click(centre(*row));
    }
    // In the studio: clears the shown picture (C) and paints a line across
    // its middle in palette colour `swatch` (1: red), as the player would.
    void paint_red_line(size_t swatch = 1) {
        ASSERT_TRUE(st().canvas);
        app.run_frame();  // laid out
        press(SDLK_c);
        click(centre(st().canvas->layout().swatches.at(swatch)));
        const Rect f = st().canvas->frame();
        const int y = f.y + f.h / 2;
        host.push_event(left_press({f.x + 4, y}));
        for (int x = f.x + 4; x < f.right() - 4; x += 8) {
            SDL_Event m{};
            m.type = SDL_MOUSEMOTION;
            m.motion.x = x;
            m.motion.y = y;
            m.motion.state = SDL_BUTTON_LMASK;
            host.push_event(m);
        }
        host.push_event(left_release({f.right() - 5, y}));
        app.run_frame();
    }
    // The stored drawing of a slot, or an empty handle.
    SurfacePtr stored(const char* slot) { return st().db->load_art(*st().pid, slot); }
    // The middle of the character as the menu's showcase draws it (160 x 160 at (W/2, H/2 - 50)).
    Color showcase_middle() { return get_pixel(host.screen(), SCREEN_W / 2 + 80, SCREEN_H / 2 + 10 + 20); }
};

TEST_F(FirstHourTest, LeavingTheStudioByEscapeOrATabKeepsTheStrokesAndTheMenuShowsThem) {
    create_profile_through_screen("Ada");
    ASSERT_EQ(st().scene, "menu");
    app.run_frame();
    ASSERT_FALSE(near_colour(showcase_middle(), STROKE_RED)) << "the starter fighter";
    const struct {
        const char* way;
        size_t swatch;
        Color colour;
    } ways[] = {{"escape", 1, STROKE_RED}, {"tab", 2, STROKE_BLUE}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        tab(TAB_LOCKER);
        settle();
        ASSERT_EQ(st().scene, "draw");
        paint_red_line(w.swatch);
        if (std::string(w.way) == "escape") {
            press(SDLK_ESCAPE);
        } else {
            tab(TAB_PLAY);
        }
        settle();
        ASSERT_EQ(st().scene, "menu");
        // Stored: the middle of the stored character is the stroke's colour.
        SurfacePtr art = stored("char");
        ASSERT_TRUE(art);
        EXPECT_EQ(get_pixel(art.get(), art->w / 2, art->h / 2), w.colour);
        // Shown: the menu's fighter is the saved one.
        app.run_frame();
        EXPECT_TRUE(near_colour(showcase_middle(), w.colour)) << "showcase";
        // Reopened: the studio shows the stroke again.
        tab(TAB_LOCKER);
        settle();
        const SDL_Surface* pic = st().canvas->model().picture(0);
        EXPECT_EQ(get_pixel(pic, pic->w / 2, pic->h / 2), w.colour);
        tab(TAB_PLAY);
        settle();
    }
}

TEST_F(FirstHourTest, StrokesThatCompleteTheLockerLetEscapeLeave) {
    const int pid = *st().db->create_profile("Ben");
    SurfacePtr blank = make_surface(40, 40);
    ASSERT_TRUE(st().db->save_art(pid, "proj", blank.get()));
    st().profile_screen->refresh();
    app.run_frame();
    click(centre(profile_row_rect(0)));
    click(centre(Rect{SCREEN_W / 2 - 60, SCREEN_H / 2 + 50, 120, 38}));
    settle();
    ASSERT_EQ(st().scene, "draw");
    EXPECT_EQ(st().canvas->reminder().text(), LOCKER_REMINDER);
    // Escape with nothing drawn keeps the player here.
    press(SDLK_ESCAPE);
    EXPECT_FALSE(st().pending_scene);
    // A projectile drawn, then Escape: saved first, so the locker is complete and the studio closes.
    click(centre(st().canvas->layout().tabs.at(1).rect));
    ASSERT_EQ(st().canvas->active_tab(), 1);
    paint_red_line();
    press(SDLK_ESCAPE);
    EXPECT_EQ(st().pending_scene, std::optional<std::string>("menu"));
    SurfacePtr proj = stored("proj");
    ASSERT_TRUE(proj);
    EXPECT_EQ(get_pixel(proj.get(), proj->w / 2, proj->h / 2), STROKE_RED);
}

TEST_F(FirstHourTest, ARefusedSaveKeepsThePlayerInTheStudioOnceAndSaysSo) {
    create_profile_through_screen("Bea");
    tab(TAB_LOCKER);
    settle();
    paint_red_line();
    st().db->close();  // every write is refused from here on
    press(SDLK_ESCAPE);
    EXPECT_FALSE(st().pending_scene) << "the strokes are still only in the studio";
    EXPECT_EQ(st().canvas->reminder().text(), LOCKER_SAVE_FAILED);
    EXPECT_GT(st().canvas->reminder().frames_left(), 0);
    // Asked again while the warning shows, the player may go without them
    // (PROFILES: the locker rule cannot read the closed store either).
    tab(TAB_PROFILES);
    EXPECT_EQ(st().pending_scene, std::optional<std::string>("profiles"));
}

TEST_F(FirstHourTest, TheWindowsCloseButtonKeepsWhatTheStudioAndTheDrawingPhaseHold) {
    create_profile_through_screen("Cy");
    tab(TAB_LOCKER);
    settle();
    paint_red_line();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    host.push_event(quit);
    EXPECT_FALSE(app.run_frame());
    SurfacePtr art = stored("char");
    ASSERT_TRUE(art);
    EXPECT_EQ(get_pixel(art.get(), art->w / 2, art->h / 2), STROKE_RED) << "studio";
    const int pid = *st().pid;

    // The multiplayer drawing phase, in a fresh run: the same with the projectile.
    app.shutdown();
    app.start();
    st().pid = pid;
    st().scene = SCENE_MULTI_DRAW;
    open_new_studio(st());
    click(centre(st().canvas->layout().tabs.at(1).rect));
    paint_red_line();
    host.push_event(quit);
    EXPECT_FALSE(app.run_frame());
    SurfacePtr proj = stored("proj");
    ASSERT_TRUE(proj);
    EXPECT_EQ(get_pixel(proj.get(), proj->w / 2, proj->h / 2), STROKE_RED) << "drawing phase";

    // Escape out of the drawing phase keeps the strokes as well.
    app.shutdown();
    app.start();
    st().pid = pid;
    st().scene = SCENE_MULTI_DRAW;
    open_new_studio(st());
    click(centre(st().canvas->layout().tabs.at(1).rect));
    press(SDLK_c);
    press(SDLK_ESCAPE);
    EXPECT_EQ(st().pending_scene, std::optional<std::string>("menu"));
    SurfacePtr cleared = stored("proj");
    ASSERT_TRUE(cleared);
    EXPECT_EQ(get_pixel(cleared.get(), cleared->w / 2, cleared->h / 2).a, 0);
}

TEST_F(FirstHourTest, AFightLeftByEscapeDoesNotLeaveTheReadyOverlayBehind) {
    create_profile_through_screen("Dee");
    st().selected_mode = 0;
    app.run_frame();
    click(centre(menu_ready_rect()));
    settle();
    click(centre(st().canvas->layout().fight.rect));
    ASSERT_TRUE(st().solo_ready_to_start);
    press(SDLK_ESCAPE);
    settle();
    ASSERT_EQ(st().scene, "menu");
    tab(TAB_LOCKER);
    settle();
    EXPECT_FALSE(st().solo_ready_to_start);
    // A click in the picture paints; it does not start a match.
    const Rect f = st().canvas->frame();
    click({f.x + 30, f.y + 30});
    settle();
    EXPECT_EQ(st().scene, "draw");
    EXPECT_FALSE(st().match.player);
}

TEST_F(FirstHourTest, AiPicturesArrivingAfterTheStudioClosedReachTheMenu) {
    HeldGreenImages images;
    studio_test::ImageEndpoint& service = images.service;

    create_profile_through_screen("Eve");
    tab(TAB_LOCKER);
    settle();
    click_builtin_preset("Tanker Mech");
    EXPECT_EQ(st().ai_preset_tries, 2);
    tab(TAB_PLAY);
    settle();
    ASSERT_EQ(st().scene, "menu");
    app.run_frame();
    EXPECT_FALSE(near_colour(showcase_middle(), Color(0, 200, 0)));

    service.release();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!(st().pictures.character && near_colour(get_pixel(st().pictures.character.get(), 22, 22), Color(0, 200, 0)))) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the AI pictures never reached the play images";
        app.run_frame();
        std::this_thread::sleep_for(5ms);
    }
    app.run_frame();
    EXPECT_TRUE(near_colour(showcase_middle(), Color(0, 200, 0))) << "the showcase shows the stored AI fighter";
    SurfacePtr art = stored("char");
    ASSERT_TRUE(art);
    EXPECT_EQ(get_pixel(art.get(), art->w / 2, art->h / 2), Color(0, 200, 0));
    EXPECT_EQ(st().db->get_progress(*st().pid)->ai_preset_tries, 2);
}

TEST_F(FirstHourTest, AiPicturesArrivingWhileANewerStudioIsOpenAreNotSavedOver) {
    // The player starts a generation, leaves, and comes back to the locker
    // before the pictures arrive: the open studio shows them, and leaving it
    // keeps them rather than saving its older pictures over them.
    HeldGreenImages images;
    studio_test::ImageEndpoint& service = images.service;

    create_profile_through_screen("Ivy");
    tab(TAB_LOCKER);
    settle();
    click_builtin_preset("Tanker Mech");
    ASSERT_EQ(st().ai_preset_tries, 2);
    tab(TAB_PLAY);
    settle();
    tab(TAB_LOCKER);  // a new studio, loaded before the pictures came
    settle();
    ASSERT_EQ(st().scene, "draw");

    service.release();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    auto studio_green = [&] {
        const SDL_Surface* c = st().canvas->model().picture(0);
        return near_colour(get_pixel(c, c->w / 2, c->h / 2), Color(0, 200, 0));
    };
    while (!studio_green()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the open studio never showed the AI pictures";
        app.run_frame();
        std::this_thread::sleep_for(5ms);
    }
    tab(TAB_PLAY);
    settle();
    SurfacePtr art = stored("char");
    ASSERT_TRUE(art);
    EXPECT_EQ(get_pixel(art.get(), art->w / 2, art->h / 2), Color(0, 200, 0)) << "the studio saved over the AI picture";
}

TEST_F(FirstHourTest, DeletingAProfileAsksAndNoKeepsIt) {
    const int older = *st().db->create_profile("Fin");
    const int newer = *st().db->create_profile("Gia");
    st().profile_screen->refresh();
    app.run_frame();
    ASSERT_EQ(st().profile_screen->profiles.at(0).id, newer);
    const Point x_box = centre(profile_delete_rect(0));

    click(x_box);
    click(x_box);  // a double click on X does not answer the question
    EXPECT_EQ(st().profile_screen->delete_pid, std::optional<int>(newer));
    click(centre(delete_no_rect()));
    EXPECT_TRUE(st().db->get_profile(newer));
    EXPECT_TRUE(st().db->get_profile(older));

    for (int i = 0; i < DELETE_SETTLE_FRAMES; ++i) app.run_frame();
    click(x_box);
    click(centre(delete_yes_rect()));
    EXPECT_FALSE(st().db->get_profile(newer));
    ASSERT_EQ(st().profile_screen->profiles.size(), 1u);
    // A second press at once where YES stood, and on the X that now belongs to the other profile: nothing.
    click(centre(delete_yes_rect()));
    click(x_box);
    EXPECT_TRUE(st().profile_screen->list_mode());
    EXPECT_TRUE(st().db->get_profile(older));
    EXPECT_EQ(st().scene, "profiles");
}

}  // namespace
