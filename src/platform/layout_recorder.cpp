/*
 * Collects what the drawing calls report into one record held in program-wide state. start()
 * empties it and sets the flag, the note functions append while the flag is set, and take() or
 * stop() empties it again. One counter numbers texts, panels, fills and veils together, so drawing
 * order can be compared across the four lists.
 */
#include "platform/layout_recorder.h"

#include <utility>

namespace {

struct RecorderState {
    bool on = false;
    int next_order = 0;
    LayoutRecord record;
};

// One per program, touched by the drawing thread only.
RecorderState& recorder_state() {
    static RecorderState* s = new RecorderState();  // never destroyed: drawing may run during static teardown
    return *s;
}

}  // namespace

namespace layout_recorder {

void start() {
    RecorderState& s = recorder_state();
    s.on = true;
    s.next_order = 0;
    s.record = LayoutRecord{};
}

void stop() {
    RecorderState& s = recorder_state();
    s.on = false;
    s.record = LayoutRecord{};
}

bool listening() { return recorder_state().on; }

// Leaves the flag and next_order alone, so numbering runs on: if the last note taken had order 6,
// the next one gets 7.
LayoutRecord take() { return std::exchange(recorder_state().record, LayoutRecord{}); }

void note_text(const SDL_Surface* surface, const std::string& text, const Rect& box, const std::string& missing) {
    RecorderState& s = recorder_state();
    if (!s.on) return;
    // A text without a surface is still recorded, with size 0 by 0; panels, fills and veils
    // without one are dropped.
    const Point size = surface ? Point{surface->w, surface->h} : Point{0, 0};
    s.record.texts.push_back(RecordedText{surface, size, text, box, missing, s.next_order++});
}

void note_panel(const SDL_Surface* surface, const Rect& rect) {
    RecorderState& s = recorder_state();
    if (!s.on || !surface) return;
    s.record.panels.push_back(RecordedRect{surface, Point{surface->w, surface->h}, rect, s.next_order++});
}

void note_fill(const SDL_Surface* surface, const Rect& rect) {
    RecorderState& s = recorder_state();
    if (!s.on || !surface) return;
    s.record.fills.push_back(RecordedRect{surface, Point{surface->w, surface->h}, rect, s.next_order++});
}

void note_veil(const SDL_Surface* surface) {
    RecorderState& s = recorder_state();
    if (!s.on || !surface) return;
    s.record.veils.push_back(RecordedRect{surface, Point{surface->w, surface->h}, Rect{0, 0, surface->w, surface->h}, s.next_order++});
}

}  // namespace layout_recorder
