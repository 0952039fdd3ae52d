/*
 * Turns display choices and key bindings into short text rows and back through ProfileDB. Flags
 * are "1" or "0", quality is one digit, and bindings use the text form of key_bindings_text.
 * Readers accept only those forms and otherwise fall back, while writers pass on the database's
 * result.
 */
#include "app/saved_settings.h"

#include <optional>
#include <string>

#include "storage/profile_db.h"

namespace {

// An absent row compares unequal to both texts, so it gives nullopt just as an unknown text does,
// and the caller keeps its value.
std::optional<bool> stored_flag(ProfileDB& db, const char* key, const char* what) {
    const RowRead<std::string> v = db.read_global_setting(key, what);
    if (v.row == "1") return true;
    if (v.row == "0") return false;
    return std::nullopt;
}

}  // namespace

void restore_display_settings(ProfileDB& db, DisplaySettings& display) {
    if (const auto on = stored_flag(db, MOBILE_CONTROLS_KEY, "the touch-controls setting")) {
        display.mobile_controls_enabled = *on;
    }
    if (!display.is_mobile) {
        if (const auto on = stored_flag(db, FULLSCREEN_KEY, "the full-screen setting")) display.is_fullscreen = *on;
    }
    const RowRead<std::string> q = db.read_global_setting(GRAPHICS_QUALITY_KEY, "the graphics quality setting");
    // The size test comes before the index, so an empty row is never indexed. "2" gives '2' - '0'
    // = 2; "7" and "10" change nothing.
    if (q.row && q.row->size() == 1 && (*q.row)[0] >= '0' && (*q.row)[0] <= '3') {
        display.graphics_quality = (*q.row)[0] - '0';
    }
}

bool store_mobile_controls(ProfileDB& db, bool on) {
    return db.store_global_setting(MOBILE_CONTROLS_KEY, on ? "1" : "0", "store the touch-controls setting", true);
}

bool store_fullscreen(ProfileDB& db, bool on) {
    return db.store_global_setting(FULLSCREEN_KEY, on ? "1" : "0", "store the full-screen setting", true);
}

bool store_graphics_quality(ProfileDB& db, int level) {
    // Same range as the reader accepts: a stored 4 would be ignored at the next start.
    if (level < 0 || level > 3) return false;
    return db.store_global_setting(GRAPHICS_QUALITY_KEY, std::to_string(level), "store the graphics quality setting",
                                   true);
}

KeyBindings stored_key_bindings(ProfileDB& db) {
    const RowRead<std::string> v = db.read_global_setting(KEY_BINDINGS_KEY, "the key bindings");
    if (!v.row) return KeyBindings{};
    return parse_key_bindings(*v.row).value_or(KeyBindings{});
}

bool store_key_bindings(ProfileDB& db, const KeyBindings& kb) {
    return db.store_global_setting(KEY_BINDINGS_KEY, key_bindings_text(kb), "store the key bindings", true);
}
