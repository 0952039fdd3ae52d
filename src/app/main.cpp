// Inkclash: start-up, the frame loop and shutdown.
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <cstdio>
#include <exception>

#include "app/game_app.h"
#include "platform/program_values.h"
#include "devconsole/admin_console.h"
#include "combat/tuning.h"
#include "platform/browser_bridge.h"
#include "platform/frame_host.h"

int main(int, char**) {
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
    install_quit_signal_handlers();

    if (IS_MOBILE && !browser_bridge().is_browser()) is_fullscreen = true;
    auto [w, h] = logical_screen_size(browser_bridge().is_browser() ? browser_bridge().page_size() : std::nullopt);
    set_screen_size(w, h);

    int status = 0;
    {
        SdlWindowHost window(SCREEN_W, SCREEN_H, is_fullscreen, "Inkclash");
        if (!window.ok()) {
            std::printf("[Inkclash] could not open the window: %s\n", window.error().c_str());
            status = 1;
        } else {
            GameApp app(window);
            try {
                app.start();
            } catch (const std::exception& e) {
                std::printf("[Inkclash] could not open the database: %s\n", e.what());
                status = 1;
            }
            if (status == 0) {
                devconsole::_start_admin_server();  // only when INKCLASH_DEV_CONSOLE is "1"
                app.run();
            }
        }
    }
    TTF_Quit();
    SDL_Quit();
    return status;
}
