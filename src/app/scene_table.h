// One row per scene: what the frame loop hands to the current scene at each
// step of a frame. The loop itself keeps the fixed order of the event chain;
// a row only says what its scene does at each step (an empty step does nothing).
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <string_view>

class GameApp;

// What a scene's update asks of the rest of the frame.
enum class FrameFlow {
    go_on,      // draw and present as usual
    end_frame,  // skip drawing and presenting; the next frame starts at once
};

struct SceneRow {
    std::string_view id;
    // Whether the navigation bar answers clicks here (only while a profile is loaded).
    bool nav_live = false;
    // Takes events before the keys and clicks (a paused match, the profile
    // screen); returns true when the event ends here.
    bool (*capture)(GameApp&, const SDL_Event&) = nullptr;
    // Key presses and typed text, after the loop's own F11.
    void (*key)(GameApp&, const SDL_Event&) = nullptr;
    // A left-button press the navigation bar did not take; returns true when
    // the event ends here.
    bool (*click)(GameApp&, const SDL_Event&) = nullptr;
    // Every event that got this far, of any kind.
    void (*event)(GameApp&, const SDL_Event&) = nullptr;
    // Once per frame after the events.
    FrameFlow (*update)(GameApp&) = nullptr;
    // Draws the scene over the background.
    void (*draw)(GameApp&, SDL_Surface*) = nullptr;
    // Whether `draw` paints every pixel itself, the background too (the match
    // view); the loop then does not fill the screen first.
    bool paints_whole_screen = false;
    // Whether a text field of the scene has the keyboard (keys are letters then).
    bool (*typing)(GameApp&) = nullptr;
};

// Every scene's row, one per scene id.
const std::array<SceneRow, 15>& scene_table();
// The row of scene `id`; the reserved scene's (background only) for an unknown id.
const SceneRow& scene_row(std::string_view id);
