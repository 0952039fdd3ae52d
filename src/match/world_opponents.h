// The other local profiles as opponents for the "AGAINST WORLD" mode: their
// names and their character and projectile drawings at in-game size.
#pragma once

#include <string>
#include <vector>

#include "platform/surface.h"

class ProfileDB;

// One opponent; the bots of a match point at these images, so the match keeps
// the list for as long as its bots live.
struct WorldOpponent {
    std::string name;
    SurfacePtr char_art;  // 44 x 44, or empty
    SurfacePtr proj_art;  // 22 x 22, or empty
};

// Every profile other than `current_pid`, in ascending id. An unreadable
// database gives what could be read (reported on standard output); with no
// other profile the list is empty and the match uses ordinary bots.
std::vector<WorldOpponent> get_world_opponents(ProfileDB& db, int current_pid);
