// A clickable button with a hover animation: the face colour eases toward the
// hover colour and the drawing grows by up to 2 pixels on every side.
#pragma once

#include <SDL2/SDL.h>

#include <string>

#include "platform/program_values.h"
#include "render/palette.h"
#include "platform/geometry.h"

struct Button {
    Button() = default;
    Button(int x, int y, int w, int h, std::string text, Color color, Color hover_color,
           Color text_color = COL_NEAR_BLACK, Color border_color = COL_MID_GRAY, int font_size = 20);

    // Hover and click tests use `rect` itself, never the enlarged drawing.
    void check_hover(Point pos) { hovered = rect.contains(pos); }
    bool is_clicked(Point pos) const { return rect.contains(pos); }
    // Draws the button and advances its hover animation by one frame.
    void draw(SDL_Surface* surface);
    // How many pixels the drawing currently grows on each side (0, 1 or 2).
    int enlargement() const { return static_cast<int>(hover_t * 3); }

    Rect rect;
    std::string text;
    Color color = COL_WHITE;
    Color hover_color = COL_LIGHT_GRAY;
    Color text_color = COL_NEAR_BLACK;
    Color border_color = COL_MID_GRAY;
    int font_size = 20;
    bool hovered = false;
    double hover_t = 0.0;
};
