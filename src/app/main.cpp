// Inkclash: start-up, the frame loop and shutdown.
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/game_app.h"
#include "platform/program_values.h"
#include "devconsole/admin_console.h"
#include "combat/tuning.h"
#include "platform/browser_bridge.h"
#include "platform/sdl_window_host.h"
#include "platform/frame_loop.h"
#include "platform/gamepads.h"
#include "platform/output_log.h"
#include "platform/settings.h"
#include "platform/system_shell.h"
#include "online/auto_install.h"
#include "online/update_check.h"
#include "online/update_installer.h"

namespace {

// Asks the web site for a newer version in the background; the answer is
// acted on in the frame loop (banner, and on Windows the install dialog).
void start_update_check_for(GameApp& app) {
    const std::shared_ptr<ActionQueue> answers = action_queue_of(app.state().shared);
    start_update_check(answers, [&app, answers](const UpdateCheckResult& r) {
        // The menu's banner shows from now on, whatever the player answers.
        app.state().latest_version = r.latest_version;
        app.state().update_available = true;
        switch (announce_update(r)) {
            case UpdateChoice::install:
                start_auto_install(answers, r.latest_version, [&app](AutoInstallOutcome o) {
                    if (o == AutoInstallOutcome::installer_started) app.state().running = false;
                });
                break;
            case UpdateChoice::open_website:
                system_shell::open_in_browser(settings::website_url());
                app.state().running = false;
                break;
            case UpdateChoice::keep_playing: break;
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    // The automatic install starts a copy of the game as its installer.
    if (system_shell::has_update_installer() && argc == 2 && std::string(argv[1]) == INSTALLER_ARGUMENT) {
        return run_installer_process();
    }
    route_output_to_log();  // a Windows GUI program has no console to print to
    // Before any thread or program starts: secrets leave the environment.
    settings::hold_secrets();
    // The installer of the last update could not remove its own file.
    if (system_shell::has_update_installer()) {
        remove_installer_leftovers(update_temp_folder());
        if (const auto notice = take_partial_update_notice(update_temp_folder(), settings::website_url())) {
            system_shell::show_message(system_shell::MessageKind::error, "Update Incomplete", *notice);
        }
    }
    browser_bridge().hide_loader();

    // We turn SIGINT/SIGTERM into a window close ourselves, and finger input into
    // mouse input (so SDL must not do it too).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::printf("[Inkclash] could not start SDL: %s\n", SDL_GetError());
        return 1;
    }
    if (TTF_Init() != 0) std::printf("[Inkclash] text unavailable: %s\n", TTF_GetError());
    Gamepads::start_subsystem();  // without it the game plays by keyboard, mouse and touch
    install_quit_signal_handlers();

    // Phones run full screen; the page and desktops start in a window.
    const bool fullscreen = IS_MOBILE && !browser_bridge().is_browser();
    auto [w, h] = logical_screen_size(browser_bridge().is_browser() ? browser_bridge().page_size() : std::nullopt);
    set_screen_size(w, h);

    // The window and the game live on the heap: in the page the frames run
    // after main has returned (see run_frame_loop). The window stays hidden
    // until the stored full-screen choice has been applied to it.
    auto window = std::make_unique<SdlWindowHost>(SCREEN_W, SCREEN_H, fullscreen, "Inkclash", /*hidden=*/true);
    auto quit_sdl = [] {
        TTF_Quit();
        SDL_Quit();
    };
    if (!window->ok()) {
        std::printf("[Inkclash] could not open the window: %s\n", window->error().c_str());
        window.reset();
        quit_sdl();
        return 1;
    }
    auto app = std::make_unique<GameApp>(*window);
    app->state().display.is_fullscreen = fullscreen;
    try {
        app->start();
    } catch (const std::exception& e) {
        std::printf("[Inkclash] could not open the database: %s\n", e.what());
        app.reset();
        window.reset();
        quit_sdl();
        return 1;
    }
    window->show();
    devconsole::_start_admin_server();  // only when INKCLASH_DEV_CONSOLE is "1"
    start_update_check_for(*app);
    // `finish` owns both and ends them after the last frame.
    GameApp* game = app.get();
    std::shared_ptr<GameApp> owned_game(std::move(app));
    std::shared_ptr<SdlWindowHost> owned_window(std::move(window));
    run_frame_loop([game] { return game->run_frame(); },
                   [owned_game, owned_window, quit_sdl]() mutable {
                       owned_game->shutdown();
                       owned_game.reset();  // the game uses the window: it goes first
                       owned_window.reset();
                       quit_sdl();
                   });
    return 0;
}
