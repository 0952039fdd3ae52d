// Whether sound is on, stored with the installation's settings (profile 0) so
// the M key's choice survives a restart.
#pragma once

#include <optional>

class ProfileDB;

inline constexpr const char* SOUND_ON_KEY = "sound_on";

// The stored choice; absent when none is stored or it cannot be read.
std::optional<bool> stored_sound_on(ProfileDB& db);
// Stores the choice; false when the write failed (the choice then lasts this run only).
bool store_sound_on(ProfileDB& db, bool on);
