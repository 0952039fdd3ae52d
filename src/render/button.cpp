/*
 * Draws a button as shadow, face, outline and text, all placed from one rectangle that grows with
 * the hover animation. check_hover() sets the target and each draw() moves hover_t toward it, so
 * the animation's pace follows the frame rate.
 */
#include "render/button.h"

#include <utility>

#include "platform/draw.h"
#include "platform/fonts.h"
#include "render/drawn_rect.h"
#include "render/lerp.h"

Button::Button(int x, int y, int w, int h, std::string text_, Color color_, Color hover_color_,
               Color text_color_, Color border_color_, int font_size_)
    : rect{x, y, w, h}, text(std::move(text_)), color(color_), hover_color(hover_color_),
      text_color(text_color_), border_color(border_color_), font_size(font_size_) {}

void Button::draw(SDL_Surface* surface) {
    // Covers 18% of the remaining distance a frame: 0.18, 0.3276, 0.4486. The drawing first grows
    // by a pixel on that third frame, when hover_t * 3 passes 1.
    hover_t = ui::lerp(hover_t, hovered ? 1.0 : 0.0, 0.18);
    Color face = lerp_color(color, hover_color, hover_t);
    Rect d = rect.inflated(enlargement());
    draw_rect(surface, COL_MID_GRAY, d.moved(2, 3), 0, 12);
    draw_rect(surface, face, d, 0, 12);
    draw_drawn_rect(surface, border_color, d, 2);
    draw_text_centered(surface, text, TextStyle{font_size, true}, text_color, d.centerx(), d.centery());
}
