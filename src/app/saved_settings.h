// The display choices (touch controls, full screen, graphics quality) and the
// key bindings, stored with the installation's settings (profile 0) so they
// survive a restart. Each is its own row; a copy of the game that does not
// know a row leaves it alone, and a row that cannot be read counts as absent.
#pragma once

#include "render/display_settings.h"
#include "render/key_bindings.h"

class ProfileDB;

inline constexpr const char* MOBILE_CONTROLS_KEY = "mobile_controls";
inline constexpr const char* FULLSCREEN_KEY = "fullscreen";
inline constexpr const char* GRAPHICS_QUALITY_KEY = "graphics_quality";
inline constexpr const char* KEY_BINDINGS_KEY = "key_bindings";

// Puts the stored choices into `display`; a choice with no readable row keeps
// the value it has. Full screen is read only where it can be switched (not on
// phones or in the browser).
void restore_display_settings(ProfileDB& db, DisplaySettings& display);
// Stores one choice each; false when the write failed (the choice then lasts
// this run only).
bool store_mobile_controls(ProfileDB& db, bool on);
bool store_fullscreen(ProfileDB& db, bool on);
bool store_graphics_quality(ProfileDB& db, int level);

// The stored key bindings, or the default keys when none are stored or the
// stored text is not a valid set of bindings.
KeyBindings stored_key_bindings(ProfileDB& db);
bool store_key_bindings(ProfileDB& db, const KeyBindings& kb);
