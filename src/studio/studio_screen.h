// The drawing studio's layout and the drawing of its parts: the tab column, the
// picture editor (checkerboard, picture, palette, brush, preview and preset
// buttons), the Items panel and the message lines. Everything hangs on the
// canvas frame, so the controls move when the active picture's size changes.
#pragma once

#include <SDL2/SDL.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

// The frame for a picture of side `side` (200 on the tabs without a picture):
// the square whose top-left is (W//2 - 80 - side//2, H//2 + 10 - side//2).
Rect studio_frame(int side);

// Tab i's button: 120 x 32 at (frame left - 135, frame top + 36 i).
Rect studio_tab_rect(const Rect& frame, int i);

// FIGHT! at (W//2 + 160, H - 80) and the trade button at (W//2 - 40, H - 80), both 160 x 50.
Rect fight_button_rect();
Rect trade_button_rect();

// The column right of a picture: palette, brush, preview and preset buttons.
struct PictureColumn {
    int px = 0, py = 0;  // the column's top-left ("Colors")
    int by = 0;          // brush line
    int vy = 0;          // preview
    int wy = 0;          // preset buttons
    std::vector<Rect> swatches;
    Rect save_preset, load_preset;
};
PictureColumn picture_column(const Rect& frame, int palette_size);

// The picture editor: checkerboard, the picture, its outline and label, and
// the column. `preview` is the character at match size (may be null).
void draw_picture_editor(SDL_Surface* surface, const Rect& frame, SDL_Surface* picture, std::string_view tab_label,
                         const PictureColumn& column, const std::vector<Color>& colors, int color_idx,
                         int brush_size, SDL_Surface* preview);

// The two item cards' buttons, in catalogue order.
Rect item_button_rect(const Rect& frame, int card);
// The Items panel; returns each item's button keyed by item id.
// `throw_keys` names the player's keys for the music box ("E", "E / Q"; "-" for none).
std::map<std::string, Rect> draw_items_panel(SDL_Surface* surface, const Rect& frame,
                                             const std::vector<std::string>& owned,
                                             const std::vector<std::string>& equipped,
                                             std::string_view throw_keys = "E");
// The music box card's first line for those keys, within `width` pixels.
std::string music_box_card_line(std::string_view throw_keys, int width);

// A message line: bold 15, centred horizontally, top at `top`.
// The top of the studio's message line (under the help line).
inline constexpr int STUDIO_MESSAGE_TOP = 128;
void draw_studio_message(SDL_Surface* surface, const std::string& text, Color color, int top);
