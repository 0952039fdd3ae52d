/*
 * Turns each change to a picture into a step that can be swapped in and out. begin copies the
 * whole picture, commit compares that copy with the changed picture and keeps only the old pixels
 * of the differing rectangle, and undo and redo exchange those pixels with the picture while
 * moving the step between two stacks. A step fits only the picture state it was recorded against,
 * so steps are taken strictly from the back of each stack.
 */
#include "studio/undo_history.h"

#include <algorithm>
#include <cstring>

#include "platform/surface.h"

namespace {

bool usable(const SDL_Surface* s) { return s && s->pixels && s->format && s->format->BytesPerPixel == 4; }

}  // namespace

UndoHistory::UndoHistory(size_t max_steps, size_t max_bytes) : max_steps_(std::max<size_t>(max_steps, 1)), max_bytes_(max_bytes) {}

void UndoHistory::begin(const SDL_Surface* picture) {
    if (open_ || !usable(picture)) return;
    open_w_ = picture->w;
    open_h_ = picture->h;
    before_.resize(static_cast<size_t>(open_w_) * open_h_);
    for (int y = 0; y < open_h_; ++y) {
        // Copied row by row because a surface's rows may be padded, while before_ is packed at
        // open_w_ pixels per row.
        std::memcpy(&before_[static_cast<size_t>(y) * open_w_], pixel_row(picture, y), static_cast<size_t>(open_w_) * 4);
    }
    open_ = true;
}

bool UndoHistory::commit(const SDL_Surface* picture) {
    if (!open_) return false;
    open_ = false;
    if (!usable(picture) || picture->w != open_w_ || picture->h != open_h_) {
        before_.clear();
        return false;
    }
    int x0 = open_w_, y0 = open_h_, x1 = -1, y1 = -1;
    for (int y = 0; y < open_h_; ++y) {
        const uint32_t* now = pixel_row(picture, y);
        const uint32_t* was = &before_[static_cast<size_t>(y) * open_w_];
        if (std::memcmp(now, was, static_cast<size_t>(open_w_) * 4) == 0) continue;
        y0 = std::min(y0, y);
        y1 = y;
        // memcmp found a difference in this row, so both scans stop inside it without a bounds
        // check.
        int l = 0;
        while (now[l] == was[l]) ++l;
        int r = open_w_ - 1;
        while (now[r] == was[r]) --r;
        x0 = std::min(x0, l);
        x1 = std::max(x1, r);
    }
    if (x1 < 0) {
        before_.clear();
        return false;
    }
    // The bounds are inclusive, hence the + 1: changes in columns 3 to 7 and rows 2 to 4 give a 5
    // x 3 area at (3, 2), stored as 15 pixels or 60 bytes.
    Step step{Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1}, {}};
    step.pixels.resize(static_cast<size_t>(step.area.w) * step.area.h);
    for (int y = 0; y < step.area.h; ++y) {
        std::memcpy(&step.pixels[static_cast<size_t>(y) * step.area.w],
                    &before_[static_cast<size_t>(y0 + y) * open_w_ + x0], static_cast<size_t>(step.area.w) * 4);
    }
    before_.clear();
    undo_.push_back(std::move(step));
    redo_.clear();
    trim();
    return true;
}

bool UndoHistory::undo(SDL_Surface* picture) {
    if (undo_.empty() || !usable(picture)) return false;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    swap_pixels(picture, step);
    redo_.push_back(std::move(step));
    return true;
}

bool UndoHistory::redo(SDL_Surface* picture) {
    if (redo_.empty() || !usable(picture)) return false;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    swap_pixels(picture, step);
    undo_.push_back(std::move(step));
    return true;
}

size_t UndoHistory::bytes() const {
    size_t n = 0;
    for (const Step& s : undo_) n += s.pixels.size() * 4;
    for (const Step& s : redo_) n += s.pixels.size() * 4;
    return n;
}

void UndoHistory::swap_pixels(SDL_Surface* picture, Step& step) {
    const Rect& a = step.area;
    if (a.right() > picture->w || a.bottom() > picture->h) return;  // never written past the picture
    for (int y = 0; y < a.h; ++y) {
        uint32_t* row = pixel_row(picture, a.y + y) + a.x;
        uint32_t* kept = &step.pixels[static_cast<size_t>(y) * a.w];
        std::swap_ranges(row, row + a.w, kept);
    }
}

void UndoHistory::trim() {
    // commit empties redo_ before this call, so the total covers undo steps alone. With a limit of
    // 100 bytes, steps of 60, 30 and 40 total 130, and dropping the oldest leaves 70.
    size_t total = bytes();
    while (undo_.size() > 1 && (undo_.size() > max_steps_ || total > max_bytes_)) {
        total -= undo_.front().pixels.size() * 4;
        undo_.pop_front();
    }
}
