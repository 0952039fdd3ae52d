// What the navigation bar's tabs do, and the locker rule as the frame loop
// applies it (the reminder line on the studio, the fresh studio for LOCKER).
#pragma once

#include <SDL2/SDL.h>

class GameApp;
struct AppState;

// Whether the loaded profile's locker is complete (no profile: it is).
bool loaded_locker_complete(AppState& st);
// Sets the studio's reminder line, when there is a studio.
void remind_locker(AppState& st);
// Replaces the studio with a fresh one for the loaded profile (the ready
// overlay of an earlier FIGHT! is gone with the old one).
void open_new_studio(AppState& st);
// Saves the studio's locker and makes its pictures the play images (the
// menu's showcase, the next match) and its scripts the fighter's scripts. Used
// on FIGHT! and whenever the player leaves the studio. False when the locker
// could not be stored (nothing to store, without a profile, counts as stored).
bool adopt_studio_locker(AppState& st);
// The player leaves the studio (Escape, a tab): the locker is saved and
// adopted first. When the store refuses, the studio says so and the player
// stays (false); leaving again while that line shows goes without saving.
bool leave_studio_saved(AppState& st);
// The window closes while a studio scene is shown: its locker is saved.
void save_studio_on_quit(AppState& st);
// A left-button press tested against the navigation bar (only where the bar is
// live and a profile is loaded); true when a tab was hit and the event ends.
bool nav_bar_click(GameApp& app, const SDL_Event& e);
