// Text by font name, pixel size, bold and italic. Fonts are found through the
// system's font configuration, opened once and kept for the whole run.
#pragma once

#include <SDL2/SDL_ttf.h>

#include <string>

#include "platform/geometry.h"
#include "platform/surface.h"

// What to draw text with. "arial" is the game's font everywhere; where the
// system lacks it, a metric-compatible sans-serif (Liberation Sans) stands in.
struct TextStyle {
    int size = 20;
    bool bold = false;
    bool italic = false;
    std::string font = "arial";
};

// The opened font for a style, or null when no usable font file exists.
TTF_Font* get_font(const TextStyle& style);

// The file a font name resolves to ("" when nothing matches at all).
std::string resolve_font_file(const std::string& name, bool bold, bool italic);

// Anti-aliased text as a new transparent image. Empty text gives a 1-pixel-wide
// image of the font's height; a missing font gives an empty handle.
SurfacePtr render_text(const std::string& text, const TextStyle& style, Color color);

// Width and height the text would take.
Point text_size(const std::string& text, const TextStyle& style);

// The text as it fits in `max_width` pixels: whole when it does, else as many
// of its first characters as fit followed by "...". Never cuts a character in
// two; very long text costs only a few measurements.
std::string fit_text(const std::string& text, const TextStyle& style, int max_width);

// Render and blit with the top-left at (x, y); returns the drawn rectangle.
Rect draw_text(SDL_Surface* dst, const std::string& text, const TextStyle& style, Color color, int x, int y);
// The same with the text's middle at column `cx`.
Rect draw_text_centered_x(SDL_Surface* dst, const std::string& text, const TextStyle& style, Color color, int cx, int y);
// Render and blit centred on (cx, cy) (left = cx - width // 2, top = cy - height // 2).
Rect draw_text_centered(SDL_Surface* dst, const std::string& text, const TextStyle& style, Color color, int cx, int cy);
