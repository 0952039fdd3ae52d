// The undo and redo history of one studio picture: each step keeps only the
// rectangle of pixels a stroke (or a clear) changed, and the history drops its
// oldest steps when it passes its step or byte limit.
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/geometry.h"

class UndoHistory {
public:
    // At most `max_steps` undo steps and `max_bytes` of stored pixels; the
    // newest step is always kept, however large.
    UndoHistory(size_t max_steps, size_t max_bytes);

    // Remembers the picture as it is before a change; does nothing while a
    // change is already open.
    void begin(const SDL_Surface* picture);
    bool is_open() const { return open_; }
    // Closes the open change: the smallest rectangle holding every pixel that
    // differs from the remembered picture becomes one undo step and the redo
    // steps are forgotten. Returns whether a step was recorded (false when no
    // pixel changed or no change was open).
    bool commit(const SDL_Surface* picture);
    // Puts the pixels of the newest undo step back (the redo step keeps the
    // pixels they replace). False when there is nothing to undo.
    bool undo(SDL_Surface* picture);
    // The reverse of undo.
    bool redo(SDL_Surface* picture);

    size_t undo_steps() const { return undo_.size(); }
    size_t redo_steps() const { return redo_.size(); }
    // Pixel bytes held by the undo and redo steps (the open change's copy not counted).
    size_t bytes() const;

private:
    struct Step {
        Rect area;
        std::vector<uint32_t> pixels;  // the area's pixels on the other side of the step
    };
    // Swaps the step's pixels with the picture's pixels in its area.
    static void swap_pixels(SDL_Surface* picture, Step& step);
    void trim();

    size_t max_steps_;
    size_t max_bytes_;
    std::deque<Step> undo_;
    std::deque<Step> redo_;
    bool open_ = false;
    int open_w_ = 0, open_h_ = 0;
    std::vector<uint32_t> before_;  // the whole picture when the open change began
};
