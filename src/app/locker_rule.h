// The locker rule: a player stays in the studio until the fighter has a drawn
// character and projectile.
#pragma once

#include <SDL2/SDL.h>

class ProfileDB;

// Whether a picture has at least one pixel more than half opaque (alpha > 127).
// A picture whose pixels cannot be read counts as drawn.
bool has_opaque_pixel(SDL_Surface* image);
// Whether profile `pid`'s stored "char" and "proj" drawings both exist and
// each has a pixel more than half opaque.
bool locker_complete(ProfileDB& db, int pid);

// The studio's reminder line when the rule refuses something.
inline constexpr const char* LOCKER_REMINDER = "Please draw your entire locker first!";
inline constexpr int LOCKER_REMINDER_FRAMES = 180;
// ... and when the locker could not be stored on the way out.
inline constexpr const char* LOCKER_SAVE_FAILED = "Your drawings could not be saved! Leave again to go without them.";
