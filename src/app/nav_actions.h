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
// Replaces the studio with a fresh one for the loaded profile.
void open_new_studio(AppState& st);
// FIGHT!: saves the studio's locker and makes its pictures the play images
// and its scripts the fighter's scripts.
void adopt_studio_locker(AppState& st);
// A left-button press tested against the navigation bar (only where the bar is
// live and a profile is loaded); true when a tab was hit and the event ends.
bool nav_bar_click(GameApp& app, const SDL_Event& e);
