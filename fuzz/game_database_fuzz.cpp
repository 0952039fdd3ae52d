// The game's own database file, damaged or foreign: written as the main file
// and opened as at start-up (a readable copy is taken, a damaged one is kept
// aside and a new one made, the schema is brought up to date) and
// read as the profile screen and a profile's load read it.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz_support.h"
#include "storage/art_slots.h"
#include "storage/profile_db.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Everything a profile's load reads, for one profile.
void read_profile_as_loaded(ProfileDB& db, int pid) {
    (void)db.read_profile(pid);
    (void)db.get_progress(pid);
    (void)db.read_best_survival(pid);
    for (std::string_view slot : ART_SLOT_NAMES) (void)db.read_art(pid, std::string(slot));
    (void)db.read_active_scripts(pid);
    (void)db.read_locker_mark(pid);
    (void)db.get_dust(pid);
    (void)db.list_friends(pid);
    (void)db.list_other_profiles(pid);
    int presets = 0;
    for (const PresetListEntry& p : db.list_presets(pid)) {
        if (++presets > 4) break;
        (void)db.load_preset_data(p.id);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& root = fuzz_support::scratch_folder("database");
    std::error_code ec;
    fs::remove_all(root / "data", ec);
    fs::create_directories(root / "data", ec);
    DbLocations where;
    where.DB_PATH = (root / "data" / "inkclash.db").string();
    write_file(where.DB_PATH, data, size);
    {
        ProfileDB db(where);
        (void)db.get_game_serial();
        (void)db.read_global_setting("volume", "the volume");
        int profiles = 0;
        for (const ProfileListEntry& p : db.list_profiles()) {
            if (++profiles > 4) break;
            read_profile_as_loaded(db, p.id);
        }
        db.wait_for_backups();
    }
    return 0;
}
