// The procedural preset painter: a recognisable picture for each art slot of
// the four built-in presets, drawn from simple shapes in each preset's palette
// and in proportion to the picture's size.
#pragma once

#include <SDL2/SDL.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace preset_art {

// Paints slot `i` (0 to 5) of the named built-in preset onto `surf`, over what
// the picture holds. Other names and slots paint nothing.
void draw_procedural_preset(SDL_Surface* surf, std::string_view preset_name, int i);

// For each slot 0 to 5 present in `surfaces`: clears the picture to transparent
// and paints it. No network, no background thread.
void generate_ai_preset(std::string_view preset_name, const std::map<int, SDL_Surface*>& surfaces);

// Paints AI results into the pictures: for each slot 0 to 5 present in
// `surfaces`, clears it and draws the slot's image (base64 text, any size up
// to the decoder's limit) scaled smoothly to the picture; a slot without a
// result, or whose text is not an image, gets the procedural picture instead.
// Returns how many pictures got an AI image.
int apply_ai_images(const std::map<int, std::optional<std::string>>& results,
                                  const std::map<int, SDL_Surface*>& surfaces, std::string_view preset_name);

}  // namespace preset_art
