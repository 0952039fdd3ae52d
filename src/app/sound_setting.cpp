/*
 * Keeps the sound choice as the text "1" or "0" in the global settings; any other text reads as no
 * stored choice.
 */
#include "app/sound_setting.h"

#include "storage/profile_db.h"

std::optional<bool> stored_sound_on(ProfileDB& db) {
    const RowRead<std::string> v = db.read_global_setting(SOUND_ON_KEY, "the sound setting");
    if (v.row == "1") return true;
    if (v.row == "0") return false;
    return std::nullopt;
}

bool store_sound_on(ProfileDB& db, bool on) {
    return db.store_global_setting(SOUND_ON_KEY, on ? "1" : "0", "store the sound setting", /*mirror=*/true);
}
