/*
 * Answers false for every frame, so the caller presents it itself.
 */
#include "platform/canvas_present.h"

bool present_on_canvas(const SDL_Surface*) { return false; }
