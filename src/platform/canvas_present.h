// Showing a frame on the page's canvas in one copy. SDL's own way in the page
// converts the frame into its window surface, copies that into the canvas's
// image data and then sets every alpha byte there; here the frame goes
// straight into image data kept in the program's memory, which the canvas
// takes as it is.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

// The frame (the game's pixel format) as a canvas's image data holds it: the
// bytes R, G, B, A of each pixel, row after row (w * 4 bytes a row), every
// pixel opaque, as the page's window surface shows it. Other formats are left
// alone and give false.
bool to_canvas_bytes(const SDL_Surface* frame, uint8_t* out);

// Shows the frame on the page's canvas; false when there is no page (the
// desktop) or the canvas is not the frame's size, and the caller presents
// it its own way.
bool present_on_canvas(const SDL_Surface* frame);
