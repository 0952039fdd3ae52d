// A listener the layout check switches on: while it listens, the drawing calls
// note every text (its inked box and the characters no loaded font can draw),
// every panel outline and every solid fill, with the surface each went to and
// the order they were drawn in. Off unless a check starts it; then the calls
// cost one test of a flag.
#pragma once

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "platform/geometry.h"

struct RecordedText {
    const SDL_Surface* surface = nullptr;
    Point surface_size;  // the surface may be gone when the record is read
    std::string text;
    Rect box;             // the pixels the glyphs inked, in the surface's coordinates
    std::string missing;  // characters no loaded font has a glyph for
    int order = 0;
};

struct RecordedRect {
    const SDL_Surface* surface = nullptr;
    Point surface_size;
    Rect rect;
    int order = 0;
};

// Everything noted since the listener started or was last taken.
struct LayoutRecord {
    std::vector<RecordedText> texts;
    std::vector<RecordedRect> panels;  // outlines a text should stay inside or outside of
    std::vector<RecordedRect> fills;   // solid areas that hide what was drawn before them
    std::vector<RecordedRect> veils;   // see-through layers over a whole surface: what lies under is background
};

namespace layout_recorder {

// Starts listening with an empty record (the drawing thread only).
void start();
// Stops listening and forgets what was noted.
void stop();
bool listening();
// What was noted so far; the record starts empty again.
LayoutRecord take();

// The drawing calls' notes (nothing happens unless listening).
void note_text(const SDL_Surface* surface, const std::string& text, const Rect& box, const std::string& missing);
void note_panel(const SDL_Surface* surface, const Rect& rect);
void note_fill(const SDL_Surface* surface, const Rect& rect);
void note_veil(const SDL_Surface* surface);

}  // namespace layout_recorder
